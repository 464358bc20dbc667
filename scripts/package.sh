#!/usr/bin/env bash
# Builds the packages, named with the project's version, into build/packages/:
# the Linux tar.gz and Debian package, and the Windows ZIP (the DLL and
# veskctl.exe cross-built with mingw-w64).
#   bash scripts/package.sh
# Builds in build/ and build-win/ (the folders of scripts/test.sh), or in
# VESK_BUILD_DIR and VESK_WINDOWS_BUILD_DIR (the packages then go to its
# packages/); VESK_PACKAGE_DIR names another folder for them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --windows
jobs=$(nproc)
native=${VESK_BUILD_DIR:-build}
windows=${VESK_WINDOWS_BUILD_DIR:-build-win}
out=${VESK_PACKAGE_DIR:-$native/packages}

# The presets of scripts/test.sh (CMakePresets.json), in the folders above.
cmake --preset native -B "$native"
cmake --build "$native" -j"$jobs"
cmake --preset windows -B "$windows"
cmake --build "$windows" -j"$jobs"

mkdir -p "$out"
out=$(realpath "$out")
staging=$(mktemp -d "$out/.staging.XXXXXX")
trap 'rm -rf "$staging"' EXIT
# cpack builds what changed since (make without -j otherwise).
export MAKEFLAGS=-j$jobs
cpack --config "$native/CPackConfig.cmake" -B "$staging"
cpack --config "$windows/CPackConfig.cmake" -B "$staging"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$native/CMakeCache.txt")
made=("veskstat-$version-linux-$(uname -m).tar.gz" "veskstat_${version}_$(dpkg --print-architecture).deb"
  "veskstat-$version-win64.zip")
for file in "${made[@]}"; do mv "$staging/$file" "$out/"; done
echo "packages in $out:"
for file in "${made[@]}"; do echo "  $file"; done
