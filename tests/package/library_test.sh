#!/usr/bin/env bash
# Installs the build (cmake --install) into a scratch prefix and uses the engine library the
# way a second program does: the installed header compiles on its own beside names a program
# may have, the example in examples/ builds against the CMake package (shared and static)
# and through pkg-config, and tests the members of an archive the program made, good and
# damaged.
set -euo pipefail
source_dir=$1
build_dir=$2
cxx=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

fail() { echo "$1"; exit 1; }

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name libpemrix_engine.a | head -1)")
[ -f "$prefix/include/pemrix_engine.h" ] || fail "the header is not installed"
[ -f "$libdir/libpemrix_engine.a" ] || fail "the static library is not installed"
soname=$(readelf -d "$libdir/libpemrix_engine.so" 2>/dev/null | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = libpemrix_engine.so.1 ] || fail "the shared library's soname is '$soname'"
[ -e "$libdir/$soname" ] || fail "no $soname beside libpemrix_engine.so"
[ -f "$libdir/pkgconfig/pemrix-engine.pc" ] || fail "no pkg-config file"
[ -f "$libdir/cmake/PemrixEngine/PemrixEngineConfig.cmake" ] || fail "no CMake package"

# The header alone, with no source tree to fall back on, in a program that has names of its
# own that the engine uses inside.
cat >"$scratch/own_names.cpp" <<'PROGRAM'
#include <pemrix_engine.h>
constexpr int WINDOW_SIZE = 1;
struct MatchFinder { int window; };
struct Lh1Encoder { int own; };
int main() { return pemrix::engine_version() == PEMRIX_ENGINE_VERSION ? WINDOW_SIZE - 1 : 1; }
PROGRAM
(cd "$scratch" && "$cxx" -std=c++20 -Wall -Werror -I"$prefix/include" own_names.cpp -o own_names \
   -L"$libdir" -l:libpemrix_engine.a -pthread) || fail "a program with names of its own does not compile with the header"
"$scratch/own_names" || fail "the version call differs from the header's"

cmake -S "$source_dir/examples" -B "$scratch/example" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" \
  >"$scratch/example.log" 2>&1 || fail "the example does not configure: $(cat "$scratch/example.log")"
cmake --build "$scratch/example" >>"$scratch/example.log" 2>&1 || fail "the example does not build: $(cat "$scratch/example.log")"
programs=("$scratch/example/test_members" "$scratch/example/test_members_static")
if command -v pkg-config >/dev/null 2>&1; then
  flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs pemrix-engine)
  "$cxx" -std=c++20 "$source_dir/examples/test_members.cpp" $flags -Wl,-rpath,"$libdir" -o "$scratch/test_members_pc" ||
    fail "the example does not build with pkg-config's flags: $flags"
  programs+=("$scratch/test_members_pc")
fi

# An archive the program made: text and a long source ("-lh1-"), noise (stored), a folder.
mkdir -p "$scratch/files/folder"
seq 1 40000 >"$scratch/files/folder/numbers.txt"
head -c 3000 /dev/urandom >"$scratch/files/noise.bin"
printf 'a short line\n' >"$scratch/files/short.txt"
(cd "$scratch/files" && "$build_dir/pemrix" a ../made.lzh folder/numbers.txt noise.bin short.txt >/dev/null)
for program in "${programs[@]}"; do
  out=$("$program" "$scratch/made.lzh") || fail "$(basename "$program") found a good archive bad: $out"
  case "$out" in *"-lh1-"*": ok"*"-lh0-"*": ok"*"3 members, 0 not good"*) ;; *) fail "$(basename "$program") printed: $out" ;; esac
done

# A byte of the first member's data changed: that member is not good, the others are.
cp "$scratch/made.lzh" "$scratch/damaged.lzh"
header_size=$(od -An -tu1 -N1 "$scratch/made.lzh" | tr -d ' ')
at=$((header_size + 2 + 40))
byte=$(od -An -tu1 -j"$at" -N1 "$scratch/made.lzh" | tr -d ' ')
printf "\\x$(printf %02x $((byte ^ 0xFF)))" | dd of="$scratch/damaged.lzh" bs=1 seek="$at" conv=notrunc status=none
status=0
out=$("${programs[0]}" "$scratch/damaged.lzh") || status=$?
[ "$status" = 1 ] || fail "a damaged member gave exit $status: $out"
case "$out" in *"3 members, 1 not good"*) ;; *) fail "for the damaged archive the example printed: $out" ;; esac
echo "library checks passed"
