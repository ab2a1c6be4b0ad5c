#!/usr/bin/env bash
# Builds the Windows programs (kelvane.exe, kvconfig.exe) and their tests with
# mingw-w64, runs the tests under wine, and packs the release archive
# out/kelvane-VERSION-windows-x86_64.zip. Installs nothing: it needs
# g++-mingw-w64-x86-64, wine, wine64, zip, tmux and mandoc (see .ci/run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-windows"
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs"

# wine without a display, its own prefix inside the build folder, quiet, and
# without the .NET and HTML engines it would offer to install.
export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 || true
fi
# A test started while the prefix is still being set up may fail.
wineserver -w
ctest --test-dir "$build" --output-on-failure -j "$jobs"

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
