#!/usr/bin/env bash
# Builds the Windows programs (kelvane.exe, kvconfig.exe) and their tests with
# mingw-w64, runs the tests under wine, and packs the release archive
# out/kelvane-VERSION-windows-x86_64.zip. Installs nothing: it needs
# g++-mingw-w64-x86-64, wine, wine64, zip, tmux and mandoc (see .ci/run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build="$root/build-windows"
jobs=$(nproc 2>/dev/null || echo 2)
for tool in x86_64-w64-mingw32-g++-posix wine wineboot wineserver zip mandoc; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (.ci/run installs it)" >&2; exit 2; }
done

# The preset "windows" of CMakePresets.json builds into $build.
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

# ctest sets up wine (a prefix of its own in the build folder) before the
# first test.
# The Debian package is no part of the Windows build.
ctest --preset windows -j "$jobs"

version=$(sed -n 's/^project(kelvane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name="kelvane-$version-windows-x86_64"
stage="$build/package/$name"
rm -rf "$build/package"
mkdir -p "$stage" "$root/out"
cp "$build/app/kelvane.exe" "$build/app/kvconfig.exe" "$stage/"
# Text files with Windows line ends, which every Windows editor shows right.
sed 's/$/\r/' "$root/README.md" > "$stage/README.txt"
for page in kelvane kvconfig; do
  mandoc -T utf8 "$root/doc/$page.1" | sed "s/.\x08//g" | sed 's/$/\r/' > "$stage/$page.txt"
done
rm -f "$root/out/$name.zip"
(cd "$build/package" && zip -q -r "$root/out/$name.zip" "$name")
echo "Windows programs: $build/app/kelvane.exe, $build/app/kvconfig.exe"
echo "Release archive: out/$name.zip"
