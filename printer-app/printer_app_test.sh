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
server=
cleanup() {
  if [ -n "$server" ] && kill -0 "$server" 2>/dev/null; then
    kill "$server" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$server" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  [ -f "$dir/log" ] && tail -n 40 "$dir/log" >&2
  exit 1
}

# Its own socket (SNAP_COMMON), so no other copy's server answers.
export SNAP_COMMON=$dir LD_LIBRARY_PATH=$sim_dir VESKSTAT_SIMULATE=3 \
  VESKSTAT_SIMULATE_OUT=$dir/pages
printer=Model_3_SIM0001
# In sanitizer builds: PAPPL and libcups leave some of their own memory
# (the main loop's options, a client's connection) unfreed at exit; ours
# is still reported.
printf 'leak:libpappl.so\nleak:libcups.so\n' >"$dir/leaks.supp"
export LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$dir/leaks.supp

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# A port no one listens on; another program may take it first, so the
# server is started again on another one when it cannot listen.
for attempt in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 40000))
  listening "$port" && continue
  mkdir -p "$dir/spool"
  timeout 600 "$app" server -o server-port="$port" -o listen-hostname=127.0.0.1 \
    -o server-options=no-tls -o spool-directory="$dir/spool" -o state-file="$dir/state" \
    -o log-file="$dir/log" -o log-level=info >"$dir/server.out" 2>&1 &
  server=$!
  for _ in $(seq 600); do
    listening "$port" && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  listening "$port" && break
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=
done
[ -n "$server" ] || fail "the server did not start"
uri=ipp://127.0.0.1:$port/ipp/print/$printer

# The printer found at the start is there, with its loaded media ready.
timeout 30 ipptool -t "$uri" get-printer-attributes.test >"$dir/attributes" 2>&1 ||
  fail "no printer $printer: $(cat "$dir/attributes")"

cat >"$dir/print.test" <<'EOF'
{
  NAME "Print-Job"
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name test
  ATTR mimeMediaType document-format $format
  GROUP job-attributes-tag
  ATTR integer copies $copies
  ATTR keyword media $media
  FILE $filename
  STATUS successful-ok
  EXPECT job-id OF-TYPE integer
}
{
  NAME "The job ends"
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job-id
  STATUS successful-ok
  EXPECT job-state WITH-VALUE >6 REPEAT-NO-MATCH
}
{
  NAME "It completed"
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job-id
  STATUS successful-ok
  EXPECT job-state WITH-VALUE 9
  EXPECT job-impressions-completed WITH-VALUE $copies
}
EOF

# A landscape raster page of another size than any panel: scaled and turned
# as the photo path does a picture.
timeout 60 "$raster_page" 1500 1000 "$dir/page.pwg" "$dir/page.bmp" || fail "raster_page"

# name | document | its format | media size number | its PWG name at 300 dpi | copies |
# pages the job prints
cases=(
  "loaded|$picture|image/jpeg|4|custom_156.13x206.25mm_156.13x206.25mm|1|1"
  "two_panels|$picture|image/jpeg|6|custom_156.13x211.5mm_156.13x211.5mm|3|2"
  "raster|$dir/page.pwg|image/pwg-raster|4|custom_156.13x206.25mm_156.13x206.25mm|1|1"
)
printed=0
for case in "${cases[@]}"; do
  IFS='|' read -r name document format size media copies pages <<<"$case"
  timeout 120 ipptool -t -d copies="$copies" -d media="$media" -d format="$format" \
    -f "$document" "$uri" "$dir/print.test" >"$dir/$name.ipptool" 2>&1 ||
    fail "$name: $(cat "$dir/$name.ipptool")"
  # veskctl prints the raster page's pixels from the picture of them.
  [ "$format" = image/pwg-raster ] && document=$dir/page.bmp
  mkdir -p "$dir/$name"
  timeout 120 "$veskctl" --simulate=3 --out "$dir/$name" print --media "$size" \
    --copies "$copies" "$document" >"$dir/$name.veskctl" 2>&1 ||
    fail "$name: veskctl: $(cat "$dir/$name.veskctl")"
  for ((page = 1; page <= pages; page++)); do
    got=$(ls "$dir"/pages/pid*-SIM0001-page$((printed + page)).png 2>/dev/null || true)
    [ -n "$got" ] || fail "$name: page $page was not printed"
    # The same photo path, decoder and page writer: the same bytes.
    cmp -s "$got" "$dir/$name/run1-port0-page$page.png" ||
      fail "$name: page $page differs from veskctl's"
  done
  printed=$((printed + pages))
  echo "$name: $pages page(s) as veskctl prints them"
done
extra=$(ls "$dir"/pages/pid*-SIM0001-page$((printed + 1)).png 2>/dev/null || true)
[ -z "$extra" ] || fail "more pages than asked for: $extra"

timeout 60 "$app" shutdown >"$dir/shutdown" 2>&1 || fail "shutdown: $(cat "$dir/shutdown")"
for _ in $(seq 1200); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
kill -0 "$server" 2>/dev/null && fail "the server did not stop"
wait "$server" || fail "the server ended with status $?: $(cat "$dir/server.out")"
server=
echo "passed"
