#!/usr/bin/env bash
# Builds everything and runs every test: the native suite; the same suite
# built with AddressSanitizer and UndefinedBehaviorSanitizer, and with
# ThreadSanitizer; the native suite once under valgrind's memcheck; the
# Windows DLL and its suite under Wine; the fuzzers. Fails on any failure,
# and ends with the time each stage took.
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

# Optimised, with line tables only for the debug information: every report
# (valgrind's too) still names file and line, and the builds take a quarter
# less time than with full debug information.
optimised_build=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
stage "native build and tests"
cmake -S . -B build "${optimised_build[@]}"
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# The sanitizer builds are unoptimised, with line tables only: that builds
# and runs the suite as fast as an optimised sanitizer build, and reports
# still name every frame's file and line. Every report fails its test.
sanitizer_build=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1)
stage "AddressSanitizer and UndefinedBehaviorSanitizer build and tests"
cmake -S . -B build-asan "${sanitizer_build[@]}" -DVESK_SANITIZE=address,undefined
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
  UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

stage "ThreadSanitizer build and tests"
cmake -S . -B build-tsan "${sanitizer_build[@]}" -DVESK_SANITIZE=thread
cmake --build build-tsan -j"$jobs"
# GCC 12's ThreadSanitizer cannot place its shadow memory when the kernel
# randomises mappings with more bits than it knows; without randomisation
# it always can.
fixed_layout=()
if setarch "$(uname -m)" -R true 2>/dev/null; then fixed_layout=(setarch "$(uname -m)" -R); fi
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  "${fixed_layout[@]}" ctest --test-dir build-tsan --output-on-failure -j"$jobs"

# Every gtest program of the native build once, each split into one shard
# per processor, every shard a valgrind process of its own.
#   Soak.*: starts helper processes, which run outside valgrind, and only
#   watches them for its fixed time; nothing of the library runs in the
#   test's own process.
#   Serve.ManyRequestsDoNotRaiseThePollRate: 200 clients for a fixed time.
#   valgrind runs one thread at a time, so a client may wait seconds for its
#   turn, longer than the server keeps an idle connection open or waits for
#   a request to arrive: that measures valgrind's scheduler. The serve code
#   it runs is in the other Serve tests here, and it runs under both
#   sanitizers.
#   Serve.PageShowsTheCardsAndFollowsAChangeWithoutReload: Chromium loads
#   the page within a budget of virtual time, which waits on the server's
#   answers, many times slower here; the server's side is in the other Serve
#   tests here.
stage "native suite under valgrind memcheck"
command -v valgrind >/dev/null || { echo "valgrind is missing" >&2; exit 1; }
memcheck_excluded='Soak.*:Serve.ManyRequestsDoNotRaiseThePollRate'
memcheck_excluded+=':Serve.PageShowsTheCardsAndFollowsAChangeWithoutReload'
memcheck=(valgrind -q --error-exitcode=1 --leak-check=full --show-leak-kinds=definite,indirect
  --errors-for-leak-kinds=definite,indirect --num-callers=30)
mapfile -t programs < <(ctest --test-dir build -N -V |
  sed -n 's/^[0-9]*: Test command: \([^ ]*\) .*--gtest_filter=.*/\1/p' | sort -u)
((${#programs[@]})) || { echo "no test programs found in build" >&2; exit 1; }
pids=()
logs=()
for program in "${programs[@]}"; do
  for ((shard = 0; shard < jobs; shard++)); do
    log="build/memcheck-$(basename "$program")-$shard.log"
    GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard \
      "${memcheck[@]}" "$program" --gtest_filter="-$memcheck_excluded" >"$log" 2>&1 &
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
echo "memcheck: ${#programs[@]} programs, $(cat "${logs[@]}" | grep -c '^\[       OK \]') tests, no errors"

stage "Windows build (mingw-w64) and tests under Wine"
[ -x /usr/lib/wine/wine64 ] || { echo "wine64 is missing: cannot run the Windows tests" >&2; exit 1; }
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake "${optimised_build[@]}"
cmake --build build-win -j"$jobs"
ctest --test-dir build-win --output-on-failure -j"$jobs"

# The builds above installed into temporary prefixes and packed, then used
# from outside (tests/packaging/run.sh says what each test does).
stage "installs and packages (Linux, and Windows under Wine)"
bash tests/packaging/run.sh build build-win

stage "fuzzing (libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer)"
bash fuzz/run.sh

stage_report
