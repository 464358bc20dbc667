#!/usr/bin/env bash
# The main job: discovers a few simulated printers through the library.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target list_printers
build/examples/list_printers
