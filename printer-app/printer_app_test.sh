#!/usr/bin/env bash
# The printer application end to end on a simulated printer through the
# drop-in library: its server on a free loopback port with its state, spool
# and socket in a temporary folder, JPEG jobs sent with ipptool, and each
# printed page the same as the one veskctl print makes from the same picture.
# Every step has a time limit; the server is stopped whatever happens.
# Usage: printer_app_test.sh APP SIM_DIR VESKCTL RASTER_PAGE PICTURE
set -euo pipefail
app=$1 sim_dir=$2 veskctl=$3 raster_page=$4 picture=$5

dir=$(mktemp -d "${TMPDIR:-/tmp}/printer-app-test.XXXXXX")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/printer_app_server.sh"

export LD_LIBRARY_PATH=$sim_dir
printer=Model_3_SIM0001
start main 3 "" 5
uri=ipp://127.0.0.1:$port/ipp/print/$printer

# The printer found at the start is there, with its loaded media ready.
timeout 30 ipptool -t "$uri" get-printer-attributes.test >"$dir/attributes" 2>&1 ||
  fail "no printer $printer: $(cat "$dir/attributes")"


# A landscape raster page of another size than any panel: scaled and turned
# as the photo path does a picture.
timeout 60 "$raster_page" 1500 1000 "$dir/page.pwg" "$dir/page.bmp" || fail "raster_page"

# name | document | its format | media size number | its PWG name at 300 dpi | copies |
# pages the job prints
cases=(
  "loaded|$picture|image/jpeg|4|na_index-4x6-ext_6x8in|1|1"
  "two_panels|$picture|image/jpeg|6|custom_size6_156.13x211.5mm|3|2"
  "raster|$dir/page.pwg|image/pwg-raster|4|na_index-4x6-ext_6x8in|1|1"
)
printed=0
for case in "${cases[@]}"; do
  IFS='|' read -r name document format size media copies pages <<<"$case"
  timeout 120 ipptool -t -d copies="$copies" -d media="$media" -d format="$format" -d state=9 \
    -d impressions="$copies" \
    -f "$document" "$uri" "$here/ipp/print-job.test" >"$dir/$name.ipptool" 2>&1 ||
    fail "$name: $(cat "$dir/$name.ipptool")"
  # veskctl prints the raster page's pixels from the picture of them.
  [ "$format" = image/pwg-raster ] && document=$dir/page.bmp
  mkdir -p "$dir/$name"
  timeout 120 "$veskctl" --simulate=3 --out "$dir/$name" print --media "$size" \
    --copies "$copies" "$document" >"$dir/$name.veskctl" 2>&1 ||
    fail "$name: veskctl: $(cat "$dir/$name.veskctl")"
  for ((page = 1; page <= pages; page++)); do
    got=$(ls "$dir"/main/pages/pid*-SIM0001-page$((printed + page)).png 2>/dev/null || true)
    [ -n "$got" ] || fail "$name: page $page was not printed"
    # The same photo path, decoder and page writer: the same bytes.
    cmp -s "$got" "$dir/$name/run1-port0-page$page.png" ||
      fail "$name: page $page differs from veskctl's"
  done
  printed=$((printed + pages))
  echo "$name: $pages page(s) as veskctl prints them"
done
extra=$(ls "$dir"/main/pages/pid*-SIM0001-page$((printed + 1)).png 2>/dev/null || true)
[ -z "$extra" ] || fail "more pages than asked for: $extra"

# The web interface in a real browser: the printer's status, its jobs, the
# media left and the media it takes.
command -v chromium >/dev/null || fail "chromium is missing: cannot try the web interface"
page() {
  # --no-sandbox: the tests may run as root, where Chromium's sandbox will not.
  timeout 120 chromium --headless --no-sandbox --disable-gpu --user-data-dir="$dir/chromium" \
    --dump-dom "http://127.0.0.1:$port/$1" 2>>"$dir/chromium.log" | sed 's/<[^>]*>/ /g' | tr -s ' \n' ' '
}
web=(
  "|Model 3 SIM0001"
  "$printer|Idle, 0 jobs"
  "$printer|Completed"
  "$printer/supplies|Media"
  "$printer/media|4 x 6"
)
for check in "${web[@]}"; do
  IFS='|' read -r path text <<<"$check"
  page "$path" >"$dir/web"
  grep -qF "$text" "$dir/web" || fail "http://127.0.0.1:$port/$path shows no \"$text\": $(head -c 600 "$dir/web")"
done
# The media marker's level: the simulated roll is full.
timeout 120 chromium --headless --no-sandbox --disable-gpu --user-data-dir="$dir/chromium" \
  --dump-dom "http://127.0.0.1:$port/$printer/supplies" 2>>"$dir/chromium.log" >"$dir/supplies.html"
grep -q '<th>Media</th>.*title="100%"' "$dir/supplies.html" || fail "no media level on the supplies page"
echo "web interface: status, jobs, supplies and media shown"

shutdown_servers main
echo "passed"
