#!/usr/bin/env bash
# Builds everything, natively and as the Windows DLL, and runs every test:
# the native suite, then the Windows suite under Wine. Fails on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --windows
jobs=$(nproc)

echo "== native build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== Windows build (mingw-w64) and tests under Wine"
[ -x /usr/lib/wine/wine64 ] || { echo "wine64 is missing: cannot run the Windows tests" >&2; exit 1; }
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-win -j"$jobs"
ctest --test-dir build-win --output-on-failure -j"$jobs"

echo "== fuzzing (libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer)"
bash fuzz/run.sh
