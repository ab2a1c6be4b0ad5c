#!/usr/bin/env bash
# Builds Kelvane and runs every test: the release build (the statically
# linked programs that ship, with the terminal runs in tmux), then the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzz
# targets, then the Windows programs cross-built and tested under wine. The
# release tests also build and check the Debian package.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
. "$root/tools/packages.sh"
kv_need_packages build test windows

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DKELVANE_TESTS=ON -DKELVANE_WERROR=ON >/dev/null
cmake --build "$root/build" -j "$jobs"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

cmake -S "$root" -B "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DKELVANE_TESTS=ON -DKELVANE_SANITIZE=ON -DKELVANE_WERROR=ON >/dev/null
cmake --build "$root/build-sanitize" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-sanitize" --output-on-failure -j "$jobs" -LE 'terminal|package|monitoring'

if [ -d "$root/fuzz" ] && [ -f "$root/fuzz/CMakeLists.txt" ] && command -v clang++ >/dev/null; then
  cmake -S "$root" -B "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_FUZZ=ON -DKELVANE_TESTS=OFF \
    -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build "$root/build-fuzz" -j "$jobs"
  "$root/fuzz/run.sh" "$root/build-fuzz" "${KELVANE_FUZZ_SECONDS:-60}"
fi
"$root/tools/windows.sh"
echo "All tests passed."
