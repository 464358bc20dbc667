#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail

packages=(g++ cmake make libgtest-dev libbenchmark-dev libstb-dev libcli11-dev nlohmann-json3-dev
  locales clang libclang-rt-14-dev valgrind)
# The Windows DLL is cross-built and its tests run under Wine.
[ "${1:-}" = "--windows" ] && packages+=(g++-mingw-w64-x86-64 wine64)
# The layout check of scripts/test.sh (the repository's .clang-format).
packages+=(clang-format)
# The packages (scripts/package.sh) and the tests of the installs.
packages+=(pkg-config dpkg-dev file groff-base)
# veskctl serve: its HTTP server (found through pkg-config), and its tests'
# metrics checker and browser.
packages+=(libcpp-httplib-dev prometheus chromium)
# The photo library's decoders and colour management.
packages+=(libjpeg62-turbo-dev libpng-dev liblcms2-dev)
# Its other decoders, and the encoders and profiles its table of pictures is made with.
packages+=(libwebp-dev libheif-dev imagemagick libheif-examples webp icc-profiles-free libjpeg-turbo-progs libvips-tools)
# The printer application's framework, and ipptool for its tests.
packages+=(libpappl-dev cups-ipp-utils)
# Its test behind a private CUPS: the daemon, its clients, and the filters
# that turn a PDF into raster.
packages+=(cups-daemon cups-client cups cups-filters ghostscript)
# The Python package's tests, and the C# binding's compiler and runtime.
packages+=(python3-pytest python3-setuptools python3-venv python3-numpy python3-pil)
packages+=(mono-mcs mono-runtime)
# The API reference.
packages+=(doxygen)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  # Without the packages' recommendations (for Wine and Chromium alone, a
  # graphics stack and more): everything here runs with what is listed.
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends \
    "${missing[@]}"
fi

# The error log text is checked under a locale with a decimal comma.
if ! locale -a 2>/dev/null | grep -i '^de_DE\.utf-\?8$' >/dev/null; then
  echo "generating the de_DE.UTF-8 locale"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" sed -i 's/^# *de_DE.UTF-8/de_DE.UTF-8/' /etc/locale.gen
  "${sudo_cmd[@]}" locale-gen
fi
