#!/usr/bin/env bash
# The Windows program as a zip to hand out: vistrelo.exe with, beside it, the licence texts of
# everything built into it (the program's own list, the cross-built libraries' texts as their
# source packages give them, and MinGW-w64's runtime, which is linked statically).
#
#   scripts/windows/zip.sh        -> build/windows/vistrelo-<version>-windows-x64.zip
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
scripts/windows/build.sh vistrelo

build=$root/build/windows
cache=${VISTRELO_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/vistrelo/windows-deps}
version=$(sed -n 's/^project(Vistrelo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || { echo "zip: no version in CMakeLists.txt" >&2; exit 1; }
name=vistrelo-$version-windows-x64
stage=$build/zip/$name
rm -rf "$build/zip"
mkdir -p "$stage/licences/libraries"

# Without its DWARF data, which nothing on Windows reads; the symbol table that names the
# functions of a crash log's trace stays.
x86_64-w64-mingw32-strip --strip-debug -o "$stage/vistrelo.exe" "$build/bin/vistrelo.exe"
# The list the About window reads, with its texts, where the program looks for them.
cp -r "$build/bin/licences/." "$stage/licences/"
# Each cross-built library's own texts; the test framework is not in the program.
while IFS= read -r prefix; do
  for dir in "$prefix"/share/licences/*; do
    [[ -d $dir && $(basename "$dir") != gtest ]] && cp -r "$dir" "$stage/licences/libraries/"
  done
done < <(tr ';' '\n' <"$cache/prefixes")
for doc in mingw-w64-x86-64-dev gcc-mingw-w64-base; do
  mkdir -p "$stage/licences/libraries/$doc"
  cp "/usr/share/doc/$doc/copyright" "$stage/licences/libraries/$doc/copyright"
done

rm -f "$build/$name.zip"
(cd "$build/zip" && cmake -E tar cf "$build/$name.zip" --format=zip "$name")
echo "zip: $build/$name.zip ($(du -h "$build/$name.zip" | cut -f1))"
