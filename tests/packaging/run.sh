#!/usr/bin/env bash
# The installs and packages as users get them, tested from outside:
#   bash tests/packaging/run.sh [NATIVE_BUILD [WINDOWS_BUILD]]
# with both build folders built (default build and build-win). Installs each
# into a temporary prefix; builds C programs against the installs (natively
# with find_package and pkg-config, with mingw-w64 against the import
# library) and runs them, the Windows ones under Wine; runs veskctl.exe under
# Wine against the native tool; reads the version resources back; builds the
# packages with scripts/package.sh and, as root, installs the Debian package
# with dpkg and removes it again.
set -euo pipefail
cd "$(dirname "$0")/../.."
export LC_ALL=C # the same sorting and messages everywhere
root=$PWD
native=$(realpath "${1:-build}")
windows=$(realpath "${2:-build-win}")
wine=/usr/lib/wine/wine64
mingw_cc=x86_64-w64-mingw32-gcc-posix
for dir in "$native" "$windows"; do
  [ -f "$dir/CMakeCache.txt" ] || { echo "$dir is no build folder" >&2; exit 1; }
done
[ -x "$wine" ] || { echo "wine64 is missing: cannot run the Windows tests" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$native/CMakeCache.txt")
major=${version%%.*}
[ -n "$version" ] || { echo "$native: no project version in the cache" >&2; exit 1; }
win_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$windows/CMakeCache.txt")
[ "$win_version" = "$version" ] ||
  { echo "the builds disagree on the version: $version, $win_version" >&2; exit 1; }

work=$(mktemp -d /tmp/veskstat-packaging.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The Windows build's own Wine prefix (the one its tests use), made once.
export WINEPREFIX="$windows/wineprefix" WINEDEBUG=-all
wineserver=/usr/lib/wine/wineserver
if [ ! -d "$WINEPREFIX" ]; then
  "$wine" wineboot --init >/dev/null 2>&1
  "$wineserver" -w
fi
# A Wine server that outlives each program (by 30 s after the last): each
# program then starts in a tenth of a second instead of seconds.
"$wineserver" -p30 2>/dev/null || true
# Programs under Wine write CR LF line ends on their text streams.
run_wine() { "$wine" "$@" | tr -d '\r'; }

native_prefix=$work/native
win_prefix=$work/windows

passed=0
failed=0
skipped=0
# Each test runs in a subshell that stops at its first failing command (not
# in a condition, where bash would ignore set -e); its output is shown only
# when it fails.
run_test() {
  local name=$1 began=$SECONDS status
  set +e
  (
    set -e
    "$name"
  ) >"$work/$name.log" 2>&1
  status=$?
  set -e
  if ((status == 0)); then
    if grep -q '^SKIPPED: ' "$work/$name.log"; then
      skipped=$((skipped + 1))
      echo "skipped $name: $(sed -n 's/^SKIPPED: //p' "$work/$name.log")"
    else
      passed=$((passed + 1))
      echo "passed  $name ($((SECONDS - began)) s)"
    fi
  else
    failed=$((failed + 1))
    echo "FAILED  $name ($((SECONDS - began)) s):"
    sed 's/^/    /' "$work/$name.log"
  fi
}
# Fails with a message unless the two texts are equal.
expect_eq() {
  [ "$1" = "$2" ] || { printf 'expected: %s\n     got: %s\n' "$2" "$1"; return 1; }
}
expect_file() { [ -f "$1" ] || { echo "missing: $1"; return 1; }; }
# pkg-config's answer without the space it ends its flags with.
pc() {
  local out
  out=$(pkg-config "$@")
  printf '%s' "${out% }"
}
# Fails when a program or library still carries debug information.
expect_stripped() {
  local sections
  case $1 in
    *.dll | *.exe) sections=$(x86_64-w64-mingw32-objdump -h "$1") ;;
    *) sections=$(readelf -SW "$1") ;;
  esac
  if grep -q '\.debug_' <<<"$sections"; then echo "not stripped: $1"; return 1; fi
}
# An application linked to libveskstat.so, run with LD_LIBRARY_PATH naming
# the simulated library's folder: it sees the simulated printer.
expect_simulated_by_path() {
  local app=$1 dir=$2 out
  out=$(LD_LIBRARY_PATH=$dir ldd "$app")
  expect_line "$out" "\s*libveskstat\.so\.$major => $dir/libveskstat\.so\.$major .*"
  out=$(LD_LIBRARY_PATH=$dir VESKSTAT_SIMULATE=3 "$app")
  expect_eq "$out" "$(printf 'ports 1\nport 0 kind 3 status 00010001 firmware LN 01.30')"
}
# Fails unless a line of the text matches the extended regular expression
# (the text given whole, so that no pipe closes early on its writer).
expect_line() {
  grep -qxE -- "$2" <<<"$1" || { printf 'no line matching %s in:\n%s\n' "$2" "$1"; return 1; }
}

# --- Linux install --------------------------------------------------------

test_native_install() {
  cmake --install "$native" --prefix "$native_prefix" >/dev/null
  local lib=$native_prefix/lib
  for name in veskstat veskstat-sim; do
    expect_file "$lib/lib$name.so.$version"
    expect_eq "$(readlink "$lib/lib$name.so.$major")" "lib$name.so.$version"
    expect_eq "$(readlink "$lib/lib$name.so")" "lib$name.so.$major"
    expect_eq "$(readelf -d "$lib/lib$name.so.$version" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')" \
      "lib$name.so.$major"
    expect_file "$lib/pkgconfig/$name.pc"
  done
  # The simulated library under the shipped one's names, by relative links
  # (the packages hold the same).
  for link in "libveskstat.so.$major" libveskstat.so; do
    [ -L "$lib/veskstat/sim/$link" ] || { echo "no link $lib/veskstat/sim/$link"; return 1; }
    expect_eq "$(readlink "$lib/veskstat/sim/$link")" "../../libveskstat-sim.so.$version"
    expect_file "$lib/veskstat/sim/$link"
  done
  cmp "$native_prefix/include/veskstat.h" include/veskstat.h
  expect_file "$lib/cmake/veskstat/veskstatConfig.cmake"
  expect_file "$lib/cmake/veskstat/veskstatConfigVersion.cmake"
  expect_file "$native_prefix/share/doc/veskstat/README.md"
  expect_file "$native_prefix/share/doc/veskstat/examples/SAMPLE-LICENSE.txt"
  for rule in packaging/udev/*.rules; do
    [ -f "$rule" ] || continue
    cmp "$rule" "$lib/udev/rules.d/$(basename "$rule")"
  done
  expect_eq "$("$native_prefix/bin/veskctl" --version)" "veskctl $version"
  # The printer application finds the installed library through the loader.
  expect_eq "$(LD_LIBRARY_PATH=$lib "$native_prefix/bin/veskstat-printer-app" --version)" "$version"
}

# The printer application's unit: installed, runs the server with its state
# in its own folder, and valid as systemd reads it (the command given by the
# installed program's path, as systemd looks in the system's folders only).
test_native_systemd_unit() {
  local name=veskstat-printer-app.service
  local unit=$native_prefix/lib/systemd/system/$name
  cmp packaging/systemd/$name "$unit"
  local out
  out=$(grep -E '^[A-Za-z]+=' "$unit")
  expect_line "$out" 'ExecStart=veskstat-printer-app server( .*)?'
  expect_line "$out" 'StateDirectory=veskstat-printer-app( .*)?'
  expect_line "$out" 'After=(.* )?network-online\.target( .*)?'
  expect_line "$out" 'WantedBy=multi-user\.target'
  grep -q -- '-o state-file=/var/lib/veskstat-printer-app/' "$unit"
  grep -q -- '-o spool-directory=/var/lib/veskstat-printer-app/' "$unit"
  mkdir "$work/unit"
  sed "s|^ExecStart=veskstat-printer-app |ExecStart=$native_prefix/bin/veskstat-printer-app |" \
    "$unit" >"$work/unit/$name"
  if ! command -v systemd-analyze >/dev/null; then
    echo "SKIPPED: no systemd-analyze to verify the unit with"
    return 0
  fi
  # Unknown keys and bad values are warnings, not a failing status.
  out=$(systemd-analyze verify "$work/unit/$name" 2>&1)
  expect_eq "$out" ""
}

# The man page renders without a warning and has an entry for every command
# the tool's help lists.
test_native_man_page() {
  local page=$native_prefix/share/man/man1/veskctl.1
  expect_file "$page"
  local warnings
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
  expect_eq "$warnings" ""
  grep -q "^\.TH VESKCTL 1 .*veskstat $version" "$page"
  local commands
  commands=$("$native_prefix/bin/veskctl" --help | sed -n '/^\(Subc\|C\)ommands:/,$s/^  \([a-z]\+\) .*/\1/p')
  [ -n "$commands" ]
  local entries
  entries=$(grep -A1 -x '\.TP' "$page")
  for command in $commands; do
    grep -q "^\\\\fB${command}[ \\\\]" <<<"$entries" ||
      { echo "the man page has no entry for $command"; return 1; }
  done
  for heading in NAME SYNOPSIS COMMANDS "EXIT STATUS"; do grep -qx "\.SH $heading" "$page"; done
}

# The C program linked to each imported target: the library finds no
# printers here, the simulated library the one it is given.
test_native_find_package() {
  cmake -S tests/packaging/consumer -B "$work/consumer" -DCMAKE_PREFIX_PATH="$native_prefix" \
    -DVESK_EXPECTED_VERSION="$version" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
  expect_eq "$(sed -n 's/^veskstat_DIR:PATH=//p' "$work/consumer/CMakeCache.txt")" \
    "$native_prefix/lib/cmake/veskstat"
  cmake --build "$work/consumer" >/dev/null
  local out
  out=$(ldd "$work/consumer/app_veskstat")
  expect_line "$out" "\s*libveskstat\.so\.$major => $native_prefix/lib/libveskstat\.so\.$major .*"
  out=$(ldd "$work/consumer/app_simulated")
  expect_line "$out" "\s*libveskstat-sim\.so\.$major => $native_prefix/lib/libveskstat-sim\.so\.$major .*"
  out=$("$work/consumer/app_veskstat")
  expect_line "$out" 'ports [0-9]+'
  out=$(VESKSTAT_SIMULATE=3 "$work/consumer/app_simulated")
  expect_eq "$out" "$(printf 'ports 1\nport 0 kind 3 status 00010001 firmware LN 01.30')"
}

test_native_pkg_config() {
  export PKG_CONFIG_LIBDIR=$native_prefix/lib/pkgconfig
  expect_eq "$(pkg-config --modversion veskstat)" "$version"
  expect_eq "$(pkg-config --modversion veskstat-sim)" "$version"
  for name in veskstat veskstat-sim; do
    # shellcheck disable=SC2046
    cc -std=c99 -Wall -Wextra -Werror -pedantic tests/packaging/app.c -o "$work/pc-$name" \
      $(pkg-config --cflags --libs "$name")
  done
  # The prefix as installed, once: no path through the pkgconfig folder.
  for name in veskstat veskstat-sim; do
    expect_eq "$(pc --cflags "$name")" "-I$native_prefix/include"
    expect_eq "$(pc --libs "$name")" "-L$native_prefix/lib -l$name"
  done
  local libdir
  libdir=$(pkg-config --variable=libdir veskstat)
  expect_eq "$libdir" "$native_prefix/lib"
  local out
  out=$(LD_LIBRARY_PATH=$libdir "$work/pc-veskstat")
  expect_line "$out" 'ports [0-9]+'
  out=$(LD_LIBRARY_PATH=$libdir VESKSTAT_SIMULATE=19 "$work/pc-veskstat-sim")
  expect_eq "$out" "$(printf 'ports 1\nport 0 kind 20 status 00010001 firmware KC30001.30')"
  # The program linked to the shipped library, on simulated printers by the
  # folder veskstat-sim.pc names.
  local simdir
  simdir=$(pkg-config --variable=simdir veskstat-sim)
  expect_eq "$simdir" "$native_prefix/lib/veskstat/sim"
  expect_simulated_by_path "$work/pc-veskstat" "$simdir"
}

# --- Windows install --------------------------------------------------------

test_windows_install() {
  cmake --install "$windows" --prefix "$win_prefix" >/dev/null
  expect_eq "$(cd "$win_prefix" && find . -type f | sort | tr '\n' ' ')" \
    "./README.md ./bin/veskctl.exe ./bin/veskstat64.dll ./examples/SAMPLE-LICENSE.txt ./examples/sample.jpg ./include/veskstat.h ./lib/veskstat64.def ./lib/veskstat64.lib ./sim/veskstat64.dll "
  cmp "$win_prefix/lib/veskstat64.def" "$windows/veskstat64.def"
  cmp "$win_prefix/include/veskstat.h" include/veskstat.h
  # Linked statically: system DLLs only.
  local imports
  imports=$(x86_64-w64-mingw32-objdump -p "$win_prefix/bin/veskctl.exe" |
    sed -n 's/^\tDLL Name: //p' | tr '[:lower:]' '[:upper:]' | sort | tr '\n' ' ')
  for dll in $imports; do
    case $dll in
      KERNEL32.DLL | MSVCRT.DLL | ADVAPI32.DLL | SETUPAPI.DLL | WS2_32.DLL | USER32.DLL) ;;
      # The pictures' decoders and colour management: the system's own.
      OLE32.DLL | WINDOWSCODECS.DLL | MSCMS.DLL) ;;
      *) echo "veskctl.exe needs $dll"; return 1 ;;
    esac
  done
}

# The C program linked to the installed import library, run beside the
# installed DLL (no printers under Wine), then beside the simulated one, then
# finding the simulated one on Wine's search path.
test_windows_import_library() {
  mkdir -p "$work/app-dll" "$work/app-sim"
  "$mingw_cc" -std=c99 -Wall -Wextra -Werror -pedantic tests/packaging/app.c \
    -I"$win_prefix/include" "$win_prefix/lib/veskstat64.lib" -o "$work/app-dll/app.exe"
  local out
  out=$(x86_64-w64-mingw32-objdump -p "$work/app-dll/app.exe")
  expect_line "$out" '\s*DLL Name: veskstat64\.dll'
  cp "$work/app-dll/app.exe" "$work/app-sim/"
  cp "$win_prefix/bin/veskstat64.dll" "$work/app-dll/"
  cp "$win_prefix/sim/veskstat64.dll" "$work/app-sim/"
  out=$(run_wine "$work/app-dll/app.exe")
  expect_eq "$out" "ports 0"
  out=$(VESKSTAT_SIMULATE=3 run_wine "$work/app-sim/app.exe")
  expect_eq "$out" "$(printf 'ports 1\nport 0 kind 3 status 00010001 firmware LN 01.30')"
  # Or, with no DLL beside it, the installed simulated one by WINEPATH (as
  # the README shows).
  mkdir "$work/app-path" && cp "$work/app-dll/app.exe" "$work/app-path/"
  out=$(WINEPATH="Z:$win_prefix/sim" VESKSTAT_SIMULATE=3 run_wine "$work/app-path/app.exe")
  expect_eq "$out" "$(printf 'ports 1\nport 0 kind 3 status 00010001 firmware LN 01.30')"
}

# What Windows shows in a file's properties, read back with GetFileVersionInfo.
version_resource() { run_wine "$work/version_info.exe" "Z:$1"; }
test_windows_version_resource() {
  "$mingw_cc" -std=c99 -Wall -Wextra -Werror tests/packaging/version_info.c -lversion \
    -o "$work/version_info.exe"
  local file info
  for file in bin/veskstat64.dll sim/veskstat64.dll bin/veskctl.exe; do
    info=$(version_resource "$win_prefix/$file")
    echo "$file:"
    echo "$info"
    expect_line "$info" "fixed file version $version\.0"
    expect_line "$info" "fixed product version $version\.0"
    expect_line "$info" "FileVersion=$version"
    expect_line "$info" "ProductVersion=$version"
    expect_line "$info" "ProductName=veskstat"
    expect_line "$info" "OriginalFilename=$(basename "$file")"
    expect_line "$info" "FileDescription=[A-Za-z].*"
    expect_line "$info" "CompanyName=[A-Za-z].*"
    expect_line "$info" "file type $([ "${file##*.}" = dll ] && echo dll || echo app)"
  done
}

# veskctl.exe on the real DLL's code under Wine: no printers; every command
# on simulated printers, each answering as the native tool does; a printed
# page equal to the native tool's, byte for byte.
#   The default printers, by port: 0 model 8 (tower), 1 model 3, 2 model 17
#   (duplex unit), 3 model 19, 4 model 25. FILE is a firmware or colour
#   table file, OUT a file to write.
veskctl_commands=(
  "list" "list --json" "status --port 2" "status --json --port 4" "info --port 1"
  "info --json --port 3" "counters --port 3" "counters --json --port 4" "media --port 1"
  "media --json --port 3" "errorlog --port 4" "errorlog --json --port 4"
  "errorlog --raw --port 4 --out OUT" "errorlog --port 3" "raw PINFO MEDIA --port 1"
  "firmware FILE --port 1" "colour write FILE --port 1" "colour version --port 1"
  "colour checksum --port 1" "colour clear --port 1" "mode cutter 1 --port 1" "mode retry 1 --port 3"
  "rfid --json --port 3" "tower status --port 0" "tower get volt --port 0"
  "tower set group 5 --port 0" "tower stop --port 0" "tower diag --motor 1 --port 0"
  "cutter show --port 2" "cutter mode 1 2 3 --port 2" "cutter slitter 5 --port 2"
  "settings get --json --port 3" "settings set standby-time 5 --port 3"
  "status --port 9")
# One command line's output and messages as one text (without carriage
# returns), then its exit status.
veskctl_run() {
  local status=0 out
  out=$("$@" 2>&1) || status=$?
  printf '%s\nexit %d\n' "${out//$'\r'/}" "$status"
}
test_windows_veskctl() {
  local exe=$win_prefix/bin/veskctl.exe tool=$native_prefix/bin/veskctl out
  out=$(run_wine "$exe" --version)
  expect_eq "$out" "veskctl $version"
  # The result on standard output; the hint of what to check is a notice,
  # on standard error, which may come first.
  out=$(veskctl_run run_wine "$exe" list)
  expect_line "$out" "no printers found"
  expect_eq "$(tail -n 1 <<<"$out")" "exit 0"
  # serve is not in the Windows build: it says so and fails at once.
  out=$(veskctl_run run_wine "$exe" --simulate serve)
  expect_line "$out" "veskctl: serve .*"
  expect_eq "$(tail -n 1 <<<"$out")" "exit 1"
  head -c 70000 /dev/urandom >"$work/file.bin"
  local line native_line windows_line native_out windows_out
  for line in "${veskctl_commands[@]}"; do
    native_line=${line//FILE/$work/file.bin}
    native_line=${native_line//OUT/$work/native.out}
    windows_line=${line//FILE/Z:$work/file.bin}
    windows_line=${windows_line//OUT/Z:$work/windows.out}
    # shellcheck disable=SC2086
    native_out=$(veskctl_run "$tool" --simulate $native_line)
    # shellcheck disable=SC2086
    windows_out=$(veskctl_run run_wine "$exe" --simulate $windows_line)
    if [ "$native_out" != "$windows_out" ]; then
      echo "veskctl $line: the Windows tool differs from the native one"
      diff <(echo "$native_out") <(echo "$windows_out") || true
      return 1
    fi
  done
  cmp "$work/native.out" "$work/windows.out"
  # A raw log on standard output is the printer's bytes as they came, LF
  # bytes among them (this one has one).
  "$wine" "$exe" --simulate=19:01.40 errorlog --raw --port 0 >"$work/windows-raw.out"
  "$tool" --simulate=19:01.40 errorlog --raw --port 0 >"$work/native-raw.out"
  expect_eq "$(tr -cd '\n' <"$work/native-raw.out" | wc -c)" 1
  cmp "$work/native-raw.out" "$work/windows-raw.out"
  out=$(run_wine "$exe" --simulate=3 --out "Z:$work/pages-windows" print "Z:$root/examples/sample.jpg")
  expect_line "$out" "wrote Z:$work/pages-windows.run1-port0-page1\\.png"
  "$tool" --simulate=3 --out "$work/pages-native" print examples/sample.jpg >/dev/null
  # The same page but for the JPEG decoders' rounding (the system's on
  # Windows, libjpeg-turbo natively): ImageMagick's peak signal to noise.
  local psnr
  psnr=$(compare -metric PSNR "$work/pages-windows/run1-port0-page1.png" \
    "$work/pages-native/run1-port0-page1.png" null: 2>&1) || true
  awk -v p="${psnr%% *}" 'BEGIN { exit !(p == "inf" || p + 0 >= 40) }' ||
    { echo "the Windows page differs from the native one: PSNR $psnr dB, not 40 or more"; return 1; }
}

# --- packages ----------------------------------------------------------------

packages=$work/packages
deb=$packages/veskstat_${version}_amd64.deb
test_packages() {
  VESK_BUILD_DIR=$native VESK_WINDOWS_BUILD_DIR=$windows VESK_PACKAGE_DIR=$packages \
    bash scripts/package.sh >"$work/package.log" 2>&1 || { tail -n 40 "$work/package.log"; return 1; }
  expect_eq "$(cd "$packages" && find . -maxdepth 1 -type f -printf '%P\n' | sort | tr '\n' ' ')" \
    "veskstat-$version-linux-x86_64.tar.gz veskstat-$version-win64.zip veskstat_${version}_amd64.deb "
  # The archives hold the installs, under a folder named with the version.
  local top=veskstat-$version-linux-x86_64
  expect_eq "$(tar tzf "$packages/$top.tar.gz" | grep -v '/$' | sort)" \
    "$(cd "$native_prefix" && find . -type f -o -type l | sed "s|^\.|$top|" | sort)"
  # Unpacked anywhere, its pkg-config files and the simulated library's
  # folder still lead to it; its libraries and programs are stripped.
  mkdir "$work/tgz" && tar xzf "$packages/$top.tar.gz" -C "$work/tgz"
  local unpacked=$work/tgz/$top file
  expect_eq "$(realpath "$(PKG_CONFIG_LIBDIR=$unpacked/lib/pkgconfig pkg-config --variable=simdir \
    veskstat-sim)")" "$unpacked/lib/veskstat/sim"
  expect_simulated_by_path "$work/pc-veskstat" "$unpacked/lib/veskstat/sim"
  for file in "$unpacked"/lib/*.so.*.* "$unpacked"/bin/*; do expect_stripped "$file"; done
  top=veskstat-$version-win64
  mkdir "$work/zip" && (cd "$work/zip" && cmake -E tar xf "$packages/$top.zip")
  expect_eq "$(cd "$work/zip/$top" && find . -type f | sort)" "$(cd "$win_prefix" && find . -type f | sort)"
  for file in "$work/zip/$top"/bin/* "$work/zip/$top"/sim/*; do expect_stripped "$file"; done
  # Stripped, the files still run and keep their version resources.
  local out
  out=$(run_wine "$work/zip/$top/bin/veskctl.exe" --version)
  expect_eq "$out" "veskctl $version"
  out=$(version_resource "$work/zip/$top/bin/veskstat64.dll")
  expect_line "$out" "FileVersion=$version"
  # The Debian package: its fields, and every file of the install under /usr.
  expect_eq "$(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')" \
    "Package: veskstat Version: $version Architecture: amd64 "
  out=$(dpkg-deb -f "$deb" Depends)
  expect_line "$out" '.*libc6.*'
  expect_line "$out" '.*libpappl1.*'
  expect_eq "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)" \
    "$(cd "$native_prefix" && find . -type f -o -type l | sed 's|^\.|./usr|' | sort)"
  # Its pkg-config files name /usr itself, which pkg-config leaves out of
  # --cflags (test_debian_package uses them installed).
  mkdir "$work/deb" && dpkg-deb -x "$deb" "$work/deb"
  local name
  for name in veskstat veskstat-sim; do
    expect_eq "$(sed -n 's/^prefix=//p' "$work/deb/usr/lib/pkgconfig/$name.pc")" /usr
  done
  for file in "$work/deb"/usr/lib/*.so.*.* "$work/deb"/usr/bin/*; do expect_stripped "$file"; done
}

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }

# Installed with dpkg: veskctl and the printer application on the system
# path, its unit where systemd reads it, the library found by the loader and
# pkg-config; then removed without a trace.
test_debian_package() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: installing the Debian package needs root (dpkg -i); CI runs as root"
    return 0
  fi
  if installed veskstat; then
    echo "SKIPPED: a veskstat package is installed on this machine already: not replacing it"
    return 0
  fi
  expect_file "$deb"
  dpkg -i "$deb"
  local files
  files=$(dpkg -L veskstat)
  trap 'dpkg -P veskstat >/dev/null 2>&1 || true' EXIT
  expect_eq "$(env -i PATH=/usr/local/bin:/usr/bin:/bin sh -c 'command -v veskctl')" /usr/bin/veskctl
  expect_eq "$(env -i PATH=/usr/local/bin:/usr/bin:/bin veskctl --version)" "veskctl $version"
  expect_eq "$(env -i PATH=/usr/local/bin:/usr/bin:/bin veskstat-printer-app --version)" "$version"
  expect_file /usr/lib/systemd/system/veskstat-printer-app.service
  local out
  out=$(ldconfig -p)
  expect_line "$out" "\s*libveskstat\.so\.$major .* => (/usr)?/lib/libveskstat\.so\.$major"
  expect_eq "$(env -u PKG_CONFIG_PATH -u PKG_CONFIG_LIBDIR pkg-config --modversion veskstat)" "$version"
  # /usr/include is where the compiler looks anyway: no flag for it.
  expect_eq "$(
    unset PKG_CONFIG_PATH PKG_CONFIG_LIBDIR
    pc --cflags veskstat
  )" ""
  # shellcheck disable=SC2046
  cc -std=c99 tests/packaging/app.c -o "$work/system-app" $(pkg-config --cflags --libs veskstat)
  out=$("$work/system-app")
  expect_line "$out" 'ports [0-9]+'
  expect_eq "$(pkg-config --variable=simdir veskstat-sim)" /usr/lib/veskstat/sim
  expect_simulated_by_path "$work/system-app" /usr/lib/veskstat/sim
  dpkg -P veskstat
  trap - EXIT
  if installed veskstat; then echo "veskstat is still installed"; return 1; fi
  local left=""
  while read -r path; do
    if [ -e "$path" ] && [ ! -d "$path" ]; then left+=" $path"; fi
  done <<<"$files"
  expect_eq "$left" ""
  out=$(ldconfig -p)
  if grep -q "libveskstat" <<<"$out"; then echo "the loader still finds libveskstat"; return 1; fi
  if env -i PATH=/usr/bin:/bin sh -c 'command -v veskctl'; then echo "veskctl is still there"; return 1; fi
}

began=$SECONDS
for t in native_install native_systemd_unit native_man_page native_find_package native_pkg_config windows_install \
  windows_import_library windows_version_resource windows_veskctl packages debian_package; do
  run_test "test_$t"
done
echo "packaging: $((SECONDS - began)) s"
echo "$passed passed, $failed failed, $skipped skipped"
((failed == 0))
