#!/usr/bin/env bash
# Installs the built program the ways a user does and runs the installed binary:
# cmake --install into a prefix, and the Debian package unpacked into a scratch root. Checks
# that the manual page renders without warnings, and the package as Debian wants it: the
# manual page and changelog gzipped, a copyright file, a stripped binary, Depends worked out
# from the binary, the maintainer that the build was configured with, and no lintian error.
set -euo pipefail
source_dir=$1
build_dir=$2
maintainer=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "$1"; exit 1; }

check_installed() {
  local root=$1
  [ -x "$root/bin/pemrix" ] || fail "missing $root/bin/pemrix"
  for f in share/man/man1/pemrix.1.gz share/doc/pemrix/copyright share/doc/pemrix/changelog.gz; do
    [ -f "$root/$f" ] || fail "missing $root/$f"
  done
  gzip -t "$root/share/man/man1/pemrix.1.gz" || fail "the manual page is not gzipped"
  zcat "$root/share/man/man1/pemrix.1.gz" | cmp -s - "$source_dir/doc/pemrix.1" || fail "the gzipped manual page differs"
  local out
  out=$("$root/bin/pemrix" --version) || fail "--version failed"
  [ "$out" = "Pemrix 1.03" ] || fail "installed binary printed the version as: $out"
}

cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null
check_installed "$scratch/prefix"

if command -v groff >/dev/null 2>&1; then
  warnings=$(groff -ww -man -z "$source_dir/doc/pemrix.1" 2>&1)
  [ -z "$warnings" ] || fail "manual page warnings: $warnings"
fi

command -v dpkg-deb >/dev/null 2>&1 || { echo "package checks passed (no dpkg-deb: the Debian package was not checked)"; exit 0; }
(cd "$scratch" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1) ||
  fail "cpack failed: $(cat "$scratch/cpack.log")"
deb=$(ls "$scratch"/pkg/*.deb)
dpkg-deb -x "$deb" "$scratch/root"
check_installed "$scratch/root/usr"
[ "$(dpkg-deb -f "$deb" Package)" = pemrix ] || fail "wrong package name"
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] || fail "Maintainer is $(dpkg-deb -f "$deb" Maintainer), not $maintainer"
# Debian's own copies are gzipped with -n: no name and no time in the gzip header.
for f in usr/share/man/man1/pemrix.1.gz usr/share/doc/pemrix/changelog.gz; do
  [ "$(od -An -tu1 -j4 -N4 "$scratch/root/$f" | tr -s ' ')" = " 0 0 0 0" ] || fail "$f holds a time stamp"
done
if command -v readelf >/dev/null 2>&1; then
  ! readelf -S "$scratch/root/usr/bin/pemrix" | grep -q '\.symtab' || fail "the packaged binary is not stripped"
fi
depends=$(dpkg-deb -f "$deb" Depends)
if command -v dpkg-shlibdeps >/dev/null 2>&1; then
  case "$depends" in *"libc6 (>= "*) ;; *) fail "Depends not worked out from the binary: $depends" ;; esac
fi
if command -v lintian >/dev/null 2>&1; then
  lintian_out=$(lintian "$deb" 2>&1 || true)
  ! grep -q '^E:' <<<"$lintian_out" || fail "lintian errors: $lintian_out"
  ! grep -q '^W:' <<<"$lintian_out" || fail "lintian warnings: $lintian_out"
else
  echo "(lintian is not installed: apt-get install lintian checks the package too)"
fi
echo "package checks passed"
