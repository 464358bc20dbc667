#!/usr/bin/env bash
# Builds the fuzz targets with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for a while (VESK_FUZZ_SECONDS,
# default 20). Any crash, sanitizer report or failed check fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${VESK_FUZZ_SECONDS:-20}
out=${VESK_FUZZ_OUT:-build-fuzz} # another folder for a second run beside the first
targets=(log_summary log_entry reply_scan http_head photo)

command -v clang++ >/dev/null || { echo "clang++ is missing: cannot build the fuzzers" >&2; exit 1; }

# Only the pure parts, no platform table: the library's record decoders and
# formatters and its reply scanners, and the status server's request heads.
sources=(src/errorlog/decode.cpp src/errorlog/sensors.cpp src/transport/frame.cpp
         tools/veskctl/http_head.cpp)
flags=(-std=c++20 -g -O1 -Wall -Wextra -Werror -Isrc -Ifuzz -Itools/veskctl
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
# The photo target: the library's own sources on the system's decoders
# (not instrumented; what they are handed is).
photo_libs=(libjpeg libpng lcms2 libwebp libwebpdemux libheif)
pkg-config --exists "${photo_libs[@]}" || {
  echo "the photo library's decoders are missing: ${photo_libs[*]}" >&2
  exit 1
}
photo_sources=()
for f in photo/*.cpp; do
  case "$f" in *_test.cpp | photo/wic.cpp | photo/colour_win.cpp) ;; *) photo_sources+=("$f") ;; esac
done
# shellcheck disable=SC2207 # pkg-config's words
photo_flags=(-Iphoto $(pkg-config --cflags "${photo_libs[@]}"))
# shellcheck disable=SC2207
photo_link=($(pkg-config --libs "${photo_libs[@]}"))
# Whole pictures are longer than the other targets' inputs.
max_len() { [ "$1" = photo ] && echo 16384 || echo 1200; }

# The targets are built, then fuzzed, side by side: each for its own time.
mkdir -p "$out"
echo "== building the fuzzers: ${targets[*]}"
pids=()
for target in "${targets[@]}"; do
  if [ "$target" = photo ]; then
    clang++ "${flags[@]}" "${photo_flags[@]}" fuzz/photo.cpp "${photo_sources[@]}" \
      "${photo_link[@]}" -o "$out/$target" &
  else
    clang++ "${flags[@]}" "fuzz/$target.cpp" "${sources[@]}" -o "$out/$target" &
  fi
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

echo "== fuzzing ${targets[*]} for ${seconds}s each"
pids=()
for target in "${targets[@]}"; do
  # New inputs go to a scratch corpus; the seeds under fuzz/corpus stay as kept.
  work="$out/corpus-$target"
  rm -rf "$work" && mkdir -p "$work"
  "$out/$target" -max_total_time="$seconds" -max_len="$(max_len "$target")" -print_final_stats=1 \
    -artifact_prefix="$out/$target-" "$work" "fuzz/corpus/$target" >"$out/$target.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log="$out/$target.log"
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$target: ${runs:-?} executions, no findings"
  else
    tail -n 60 "$log" >&2
    echo "FUZZER $target FAILED: see $log and the input saved as $out/$target-*" >&2
    failed=1
  fi
done
exit "$failed"
