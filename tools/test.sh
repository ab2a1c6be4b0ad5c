#!/usr/bin/env bash
# Checks the house layout of the C++ sources (tools/format.sh --check), then
# builds Kelvane and runs every test: the release build (the statically
# linked programs that ship, with the terminal runs in tmux), then the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzz
# targets, then the Windows programs cross-built and tested under wine. The
# release tests also build and check the Debian package. Each build is a
# preset of CMakePresets.json.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)
. "$root/tools/packages.sh"
kv_need_packages build test windows format

"$root/tools/format.sh" --check
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

# Without the terminal, package and monitoring runs.
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

if [ -d "$root/fuzz" ] && [ -f "$root/fuzz/CMakeLists.txt" ] && command -v clang++ >/dev/null; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  "$root/fuzz/run.sh" "$root/build-fuzz" "${KELVANE_FUZZ_SECONDS:-60}"
fi
"$root/tools/windows.sh"
echo "All tests passed."
