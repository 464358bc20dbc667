#!/usr/bin/env bash
# The main job: veskctl on simulated printers. Lists them, prints the sample
# picture and says where the printed page is.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native -j"$(nproc)" --target veskctl
out="$PWD/out"
mkdir -p "$out"
echo "== veskctl --simulate list"
build/tools/veskctl --simulate list
echo
echo "== veskctl --simulate --out out print examples/sample.jpg"
build/tools/veskctl --simulate --out "$out" print examples/sample.jpg
echo
echo "The printed page is in $out (open the PNG file above to look at the print)."
