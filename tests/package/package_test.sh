#!/usr/bin/env bash
# Installs the built program the ways a user does and runs the installed binary:
# cmake --install into a prefix, and the Debian package unpacked into a scratch root.
# Also checks that the manual page renders without warnings.
set -euo pipefail
source_dir=$1
build_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

check_installed() {
  local root=$1
  [ -x "$root/bin/pemrix" ] || { echo "missing $root/bin/pemrix"; exit 1; }
  [ -f "$root/share/man/man1/pemrix.1" ] || { echo "missing $root/share/man/man1/pemrix.1"; exit 1; }
  local out
  out=$("$root/bin/pemrix" 2>&1 || true)
  case "$out" in
    *"Usage: $root/bin/pemrix {axevlufdmctp}"*) ;;
    *) echo "installed binary did not print its usage: $out"; exit 1 ;;
  esac
}

cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null
check_installed "$scratch/prefix"

if command -v groff >/dev/null 2>&1; then
  warnings=$(groff -ww -man -z "$source_dir/doc/pemrix.1" 2>&1)
  [ -z "$warnings" ] || { echo "manual page warnings: $warnings"; exit 1; }
fi

if command -v dpkg-deb >/dev/null 2>&1; then
  (cd "$scratch" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/pkg" >/dev/null)
  deb=$(ls "$scratch"/pkg/*.deb)
  dpkg-deb -x "$deb" "$scratch/root"
  check_installed "$scratch/root/usr"
  dpkg-deb -f "$deb" Package Version | grep -q "Package: pemrix"
fi
echo "package checks passed"
