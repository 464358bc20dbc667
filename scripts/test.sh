#!/usr/bin/env bash
# Checks the sources' layout, builds everything and runs every test: the
# native suite; the same suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer, and with ThreadSanitizer; the native suite once
# under valgrind's memcheck; the Windows DLL and its suite under Wine; the
# installs and packages; the fuzzers. Fails on any failure, and ends with the
# time each stage took.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --windows
jobs=$(nproc)

stage_names=()
stage_seconds=()
stage_began=$SECONDS
stage() {
  if ((${#stage_names[@]})); then stage_seconds+=($((SECONDS - stage_began))); fi
  stage_names+=("$1")
  stage_began=$SECONDS
  echo "== $1 (at $SECONDS s)"
}
stage_report() {
  stage_seconds+=($((SECONDS - stage_began)))
  echo "== stage times (s)"
  for i in "${!stage_names[@]}"; do printf '%6d  %s\n' "${stage_seconds[$i]}" "${stage_names[$i]}"; done
}

# The layout the repository's .clang-format gives, first: it takes a second.
# A failure names file and line; clang-format -i on the file mends it.
stage "format check (clang-format with .clang-format)"
command -v clang-format >/dev/null || { echo "clang-format is missing" >&2; exit 1; }
git rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
  { echo "not a git checkout: the format check takes its files from git ls-files" >&2; exit 1; }
git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 -n 16 -P "$jobs" clang-format --dry-run --Werror

# The configurations are the presets of CMakePresets.json (their
# descriptions say why each is built as it is); the sanitizer presets' tests
# fail on any report.
stage "native build and tests"
cmake --preset native
cmake --build --preset native -j"$jobs"
ctest --preset native -j"$jobs"

stage "AddressSanitizer and UndefinedBehaviorSanitizer build and tests"
cmake --preset asan-ubsan
cmake --build --preset asan-ubsan -j"$jobs"
ctest --preset asan-ubsan -j"$jobs"

stage "ThreadSanitizer build and tests"
cmake --preset tsan
cmake --build --preset tsan -j"$jobs"
# GCC 12's ThreadSanitizer cannot place its shadow memory when the kernel
# randomises mappings with more bits than it knows; without randomisation
# it always can.
fixed_layout=()
if setarch "$(uname -m)" -R true 2>/dev/null; then fixed_layout=(setarch "$(uname -m)" -R); fi
"${fixed_layout[@]}" ctest --preset tsan -j"$jobs"

# Every gtest program of the native build once, each split into one shard
# per processor, every shard a valgrind process of its own. The tests
# labelled no-memcheck (tests/CMakeLists.txt says why each is) are left out.
stage "native suite under valgrind memcheck"
command -v valgrind >/dev/null || { echo "valgrind is missing" >&2; exit 1; }
memcheck=(valgrind -q --error-exitcode=1 --leak-check=full --show-leak-kinds=definite,indirect
  --errors-for-leak-kinds=definite,indirect --num-callers=30)
# "program test" for each test case discovered, and for those labelled.
test_cases() {
  ctest --preset native -N -V "$@" |
    sed -n 's/^[0-9]*: Test command: \([^ ]*\) "--gtest_filter=\([^"]*\)".*/\1 \2/p'
}
mapfile -t programs < <(test_cases | cut -d' ' -f1 | sort -u)
((${#programs[@]})) || { echo "no test programs found in build" >&2; exit 1; }
declare -A excluded=()
left_out=0
while read -r program name; do
  excluded[$program]+=":$name"
  left_out=$((left_out + 1))
done < <(test_cases -L '^no-memcheck$')
pids=()
logs=()
for program in "${programs[@]}"; do
  filter=()
  if [ -n "${excluded[$program]:-}" ]; then filter=(--gtest_filter="-${excluded[$program]#:}"); fi
  for ((shard = 0; shard < jobs; shard++)); do
    log="build/memcheck-$(basename "$program")-$shard.log"
    GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard \
      "${memcheck[@]}" "$program" "${filter[@]}" >"$log" 2>&1 &
    pids+=($!)
    logs+=("$log")
  done
done
memcheck_failed=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    tail -n 80 "${logs[$i]}" >&2
    echo "MEMCHECK FAILED: see ${logs[$i]}" >&2
    memcheck_failed=1
  fi
done
((memcheck_failed == 0)) || exit 1
echo "memcheck: ${#programs[@]} programs, $(cat "${logs[@]}" | grep -c '^\[       OK \]') tests, no errors;" \
  "$left_out labelled no-memcheck left out"

stage "Windows build (mingw-w64) and tests under Wine"
[ -x /usr/lib/wine/wine64 ] || { echo "wine64 is missing: cannot run the Windows tests" >&2; exit 1; }
cmake --preset windows
cmake --build --preset windows -j"$jobs"
ctest --preset windows -j"$jobs"

# The builds above installed into temporary prefixes and packed, then used
# from outside (tests/packaging/run.sh says what each test does).
stage "installs and packages (Linux, and Windows under Wine)"
bash tests/packaging/run.sh build build-win

stage "fuzzing (libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer)"
bash fuzz/run.sh

stage_report
