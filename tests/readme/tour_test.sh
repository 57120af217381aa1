#!/usr/bin/env bash
# Runs the README's short tour as written, in a scratch copy of the files it uses, with the
# built program on the PATH, and checks what it leaves behind.
set -euo pipefail
source_dir=$1
binary_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir "$scratch/checkout"
cp "$source_dir/README.md" "$scratch/checkout/"
cp -r "$source_dir/doc" "$scratch/checkout/"

# The indented lines of the section "A short tour", without their indent.
awk '/^## A short tour/ { inside = 1; next } /^## / { inside = 0 } inside && /^    / { print substr($0, 5) }' \
  "$source_dir/README.md" >"$scratch/tour.sh"
[ "$(grep -c '^pemrix ' "$scratch/tour.sh")" -ge 10 ] || { echo "the tour has too few commands:"; cat "$scratch/tour.sh"; exit 1; }

# Where no pager is installed, one that shows the text as it is.
mkdir "$scratch/bin"
if ! command -v less >/dev/null 2>&1; then
  printf '#!/bin/sh\nexec cat\n' >"$scratch/bin/less"
  chmod +x "$scratch/bin/less"
fi

cd "$scratch/checkout"
if ! PATH="$binary_dir:$scratch/bin:$PATH" bash -e "$scratch/tour.sh" </dev/null >"$scratch/out" 2>"$scratch/err"; then
  echo "the tour failed:"; cat "$scratch/tour.sh"; echo "-- stdout"; cat "$scratch/out"; echo "-- stderr"; cat "$scratch/err"
  exit 1
fi

fail() { echo "$1"; echo "-- stdout"; cat "$scratch/out"; echo "-- stderr"; cat "$scratch/err"; exit 1; }
[ -f notes.lzh ] && [ -f notes.bak ] || fail "notes.lzh or notes.bak missing"
cmp -s out/README.md README.md || fail "out/README.md differs from README.md"
cmp -s out/doc/pemrix.1 doc/pemrix.1 || fail "out/doc/pemrix.1 differs from doc/pemrix.1"
[ ! -e old.txt ] || fail "old.txt was not moved"
listing=$("$binary_dir/pemrix" l notes.lzh)
case "$listing" in *"doc\\pemrix.1"*"old.txt"*) ;; *) fail "unexpected members: $listing" ;; esac
case "$listing" in *"README.md"*) fail "README.md was not deleted: $listing" ;; esac
grep -q "doc\\\\pemrix.1 - Tested" "$scratch/out" || fail "t did not test doc\\pemrix.1"
grep -q '^\.TH PEMRIX' "$scratch/out" || fail "the printed member is missing"
echo "tour passed"
