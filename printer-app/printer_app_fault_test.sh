#!/usr/bin/env bash
# The printer application when printing goes wrong, on simulated printers
# through the drop-in library: a document that is not a picture, a printer
# lost in the middle of a job, a device error, low and no media, and two
# printers printing at once. Each server has its own loopback port, state,
# spool and socket in a temporary folder; every step has a time limit; the
# servers are stopped whatever happens.
# Usage: printer_app_fault_test.sh APP SIM_DIR PICTURE
set -euo pipefail
app=$1 sim_dir=$2 picture=$3

dir=$(mktemp -d "${TMPDIR:-/tmp}/printer-app-fault-test.XXXXXX")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/printer_app_server.sh"

export LD_LIBRARY_PATH=$sim_dir
media=na_index-4x6-ext_6x8in

# The model 3 printer the list has in place N.
uri() { printf 'ipp://127.0.0.1:%s/ipp/print/Model_3_SIM%04d' "$port" "$1"; }

# attributes PRINTER: its attributes, one per line.
attributes() {
  timeout 30 ipptool -tv "$(uri "$1")" get-printer-attributes.test 2>&1
}

# wait_for PRINTER PATTERN: until its attributes match; the state is read
# on a timer, so this waits for a reading with a generous bound.
wait_for() {
  for _ in $(seq 600); do
    attributes "$1" | grep -Eq "$2" && return 0
    sleep 0.2
  done
  fail "printer $1 never showed $2: $(attributes "$1" | grep -E 'state|marker')"
}


# print NAME PRINTER DOCUMENT COPIES STATE REASON
print() {
  timeout 120 ipptool -t -d format=image/jpeg -d copies="$4" -d media="$media" -d state="$5" \
    -d reason="$6" \
    -f "$3" "$(uri "$2")" "$here/ipp/print-job.test" >"$dir/$1.ipptool" 2>&1 ||
    fail "$1: $(cat "$dir/$1.ipptool")"
}

pages() { { ls "$dir/$1/pages"/pid*-SIM"$(printf %04d "$2")"-page*.png 2>/dev/null || true; } | wc -l; }
serve_on() {
  attributes "$1" | grep -q 'printer-state (enum)' || fail "printer $1 is not served"
}

# --- two printers, well ---------------------------------------------------------
start well 3,3 "" 1
attributes 1 | grep -q 'printer-state-reasons (keyword) = none' ||
  fail "printer 1 is not ready: $(attributes 1 | grep state)"
wait_for 1 'marker-levels \(integer\) = 100'

# Not a picture: refused as the document's fault, and the printer serves on.
printf 'This is not a picture.\n' >"$dir/note.txt"
print not_a_picture 1 "$dir/note.txt" 1 8 document-format-error
echo "not a picture: aborted, document-format-error"

# Two jobs on two printers at once, each printed whole.
print both_1 1 "$picture" 2 9 job-completed-successfully &
first=$!
print both_2 2 "$picture" 2 9 job-completed-successfully &
second=$!
wait "$first" || fail "the first printer's job"
wait "$second" || fail "the second printer's job"
[ "$(pages well 1)" = 2 ] && [ "$(pages well 2)" = 2 ] ||
  fail "two printers at once: pages $(pages well 1) and $(pages well 2), not 2 and 2"
echo "two printers at once: 2 pages each"

# --- a device error on the second printer ----------------------------------------
start device_error 3,3 status=5017@2 1
wait_for 2 'printer-state-reasons \(keyword\) = other'
grep -q 'device error 5017' "$dir/device_error/log" || fail "the log does not name the device error"
attributes 1 | grep -q 'printer-state-reasons (keyword) = none' ||
  fail "the first printer took the second's error"
# A job on it: the printer takes no page, which the library does not report
# on its own; the job ends aborted and says why.
print device_error_job 2 "$picture" 1 8 aborted-by-system
[ "$(pages device_error 2)" = 0 ] || fail "device error: a page was printed"
grep -q 'The page may not have printed. The printer reports device error 5017' \
  "$dir/device_error/log" || fail "device error: no message says why the job ended"
echo "device error: other, and its number in the log; its job aborted"

# --- the first printer lost in the middle of ten copies ---------------------------
# Every device operation from the 300th times out, well after start-up and
# before the tenth page; the state is read only as the job runs.
start lost 3,3 time-out@300+ 86400
print lost 1 "$picture" 10 8 aborted-by-system
printed=$(pages lost 1)
[ "$printed" -ge 1 ] && [ "$printed" -lt 10 ] || fail "lost: $printed pages, not some of 10"
attributes 1 | grep -q 'printer-state-reasons (keyword) = offline' ||
  fail "lost: the printer is not offline: $(attributes 1 | grep state)"
grep -q 'The printer is lost' "$dir/lost.ipptool" "$dir/lost/log" ||
  fail "lost: no message says so"
serve_on 2
echo "lost mid-job: aborted-by-system after $printed of 10 pages, offline"

# --- low and no media -------------------------------------------------------------
# The simulator's printers have 10 prints less media each in list order:
# the 36th has 50 left, the 41st none. The others are of a kind that takes
# no pictures, so they are no printers here.
fillers() { printf '11,%.0s' $(seq "$1"); }
start media "$(fillers 35)3,$(fillers 4)3" "" 1
wait_for 36 'printer-state-reasons \(keyword\) = media-low'
attributes 36 | grep -q 'marker-levels (integer) = 50' || fail "media low: no marker level of 50"
wait_for 41 'printer-state-reasons \(1setOf keyword\) = media-empty,media-needed'
print no_media 41 "$picture" 1 8 aborted-by-system
[ "$(pages media 41)" = 0 ] || fail "no media: a page was printed"
grep -q 'The printer has no media' "$dir/media/log" || fail "no media: no message says so"
serve_on 36
echo "media: media-low at 50 prints, media-empty and media-needed at none, and its job aborted"

shutdown_servers well device_error lost media
echo "passed"
