#!/usr/bin/env bash
# The stock IPP Everywhere suite of ipptool against one simulated printer of
# every kind the application has a driver for, through the drop-in library:
# one server on a free loopback port with its state, spool and socket in a
# temporary folder, every step under a time limit. Prints passed, failed and
# skipped per printer with each failed test's reasons, and checks that every
# job the suite printed completed with its pages. Fails on any failure not in
# the allow-list below, which holds only what PAPPL 1.3 itself does not do
# and what the printers have nothing for.
# Usage: ipp_everywhere_test.sh APP SIM_DIR VESKCTL PICTURE PWG_SAMPLES [MODELS]
# PWG_SAMPLES writes the suite's raster samples (ipp/pwg_samples.cpp).
# MODELS is a comma-separated list, or K/N for the K-th of N slices of one
# model of every kind, so that servers of their own run slices side by side.
set -euo pipefail
app=$1 sim_dir=$2 veskctl=$3 picture=$(realpath "$4") sample_maker=$5 models=${6:-1/1}
here=$(cd "$(dirname "$0")" && pwd)
suite_dir=/usr/share/cups/ipptool

# One model of each kind that has a driver; checked below against the
# application's drivers and the kinds the library gives the models.
every_kind=1,2,3,5,13,15,16,17,19,20,22,23,24,25,26,27
if [[ $models =~ ^([0-9]+)/([0-9]+)$ ]]; then
  models=$(tr , '\n' <<<"$every_kind" |
    awk -v k="${BASH_REMATCH[1]}" -v n="${BASH_REMATCH[2]}" '(NR - 1) % n == k - 1' | paste -sd,)
  [ -n "$models" ] || { echo "no slice $6 of $every_kind" >&2; exit 2; }
fi

# Failures that cannot pass, as test name | expected attribute | why.
allowed=(
  "PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes|preferred-attributes-supported|PAPPL 1.3 has no preferred-attributes"
  "PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes|overrides-supported|PAPPL 1.3 has no page or document overrides"
  "PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes|print-rendering-intent-default|PAPPL 1.3 has no print-rendering-intent"
  "PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes|print-rendering-intent-supported|PAPPL 1.3 has no print-rendering-intent"
  "PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes|pwg-raster-document-sheet-back|PAPPL 1.3 gives it to two-sided drivers only; these print one side"
  "Print-Job with job-hold-until|job-state-reasons|PAPPL 1.3 answers a job it holds without its job-state-reasons"
  "PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes|identify-actions-default|the printers have no display, light or sound to identify themselves with"
  "PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes|identify-actions-supported|the printers have no display, light or sound to identify themselves with"
)

dir=$(mktemp -d "${TMPDIR:-/tmp}/ipp-everywhere-test.XXXXXX")
source "$here/printer_app_server.sh"
[ -f "$suite_dir/ipp-everywhere.test" ] || fail "no $suite_dir/ipp-everywhere.test (cups-ipp-utils)"

export LD_LIBRARY_PATH=$sim_dir SNAP_COMMON=$dir/main
mkdir -p "$dir/main"

# Every driver's kind once among the models of every kind.
timeout 60 "$veskctl" --simulate="$every_kind" list >"$dir/list" 2>&1 ||
  fail "veskctl list: $(cat "$dir/list")"
kinds=$(awk 'NR > 1 && $1 ~ /^[0-9]+$/ { print $2 }' "$dir/list" | sort -n)
[ "$(uniq <<<"$kinds" | wc -l)" = "$(wc -l <<<"$kinds")" ] || fail "two models of one kind: $kinds"
timeout 60 "$app" drivers >"$dir/drivers" 2>/dev/null || fail "drivers"
driver_kinds=$(sed -n 's/^vesk-kind-\([0-9]*\) .*/\1/p' "$dir/drivers" | sort -n)
[ "$kinds" = "$driver_kinds" ] ||
  fail "the models' kinds ($(tr '\n' ' ' <<<"$kinds")) are not the drivers' ($(tr '\n' ' ' <<<"$driver_kinds"))"
count=$(tr , '\n' <<<"$models" | wc -l)

# The suite's sample documents: for what a printer takes, pages of each
# size; an empty placeholder for the rest, whose tests the suite skips.
mkdir -p "$dir/suite"
for test in ipp-everywhere ipp-2.0 ipp-1.1; do
  # A link, so that the suite finds its files next to it.
  ln -s "$suite_dir/$test.test" "$dir/suite/$test.test"
done
(
  cd "$dir/suite"
  grep -h '^[[:space:]]*FILE [^$]' ./*.test | awk '{ print $2 }' | sort -u |
    while read -r file; do mkdir -p "$(dirname "$file")" && : >"$file"; done
)
# The older suites' pictures are sent only for media these printers lack;
# should one be sent, it is a real one (PDF and PostScript are not taken).
cp "$picture" "$dir/suite/color.jpg"
cp "$picture" "$dir/suite/gray.jpg"

# The suite runs on every printer in turn, well within this.
server_seconds=3000 start main "$models" "" 5
timeout 60 "$app" printers >"$dir/printers" 2>/dev/null || fail "printers"
mapfile -t printers < <(tr ' ' _ <"$dir/printers")
[ "${#printers[@]}" = "$count" ] || fail "${#printers[@]} printers for $count models: ${printers[*]}"

# name | PWG size | pages
documents=(
  "color.jpg-4x6|na_index-4x6_4x6in|1"
  "document-a4|iso_a4_210x297mm|2"
  "document-letter|na_letter_8.5x11in|2"
  "onepage-a4|iso_a4_210x297mm|1"
  "onepage-letter|na_letter_8.5x11in|1"
)
for printer in "${printers[@]}"; do
  uri=ipp://127.0.0.1:$port/ipp/print/$printer
  timeout 60 ipptool -tv "$uri" get-printer-attributes.test >"$dir/$printer.attributes" 2>&1 ||
    fail "$printer: $(cat "$dir/$printer.attributes")"
  for dpi in $(sed -n 's/.*pwg-raster-document-resolution-supported ([^)]*) = //p' \
    "$dir/$printer.attributes" | tr , ' ' | sed 's/dpi//g'); do
    for document in "${documents[@]}"; do
      IFS='|' read -r name size pages <<<"$document"
      file=$dir/suite/pwg-raster-samples-${dpi}dpi/srgb-8/$name-srgb-8-${dpi}dpi.pwg
      # Only the resolutions the suite has a folder for.
      if [ ! -e "$file" ] || [ -s "$file" ]; then continue; fi
      timeout 60 "$sample_maker" "$size" "$dpi" "$pages" "$file" || fail "pwg_samples $name $dpi"
    done
  done
done

cat >"$dir/jobs.test" <<'EOF'
{
  NAME "Jobs"
  OPERATION Get-Jobs
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword which-jobs $which
  ATTR keyword requested-attributes job-id,job-state,job-state-reasons,job-impressions-completed,job-name
  STATUS successful-ok
  DISPLAY job-id
  DISPLAY job-state
  DISPLAY job-state-reasons
  DISPLAY job-impressions-completed
  DISPLAY job-name
}
EOF

# Lists the failed tests of an ipptool -t report whose reasons are not all
# allowed, one "name: reason; reason" a line; counts in $dir/counts.
judge() {
  printf '%s\n' "${allowed[@]}" | awk -F'|' -v counts="$dir/counts" '
    FNR == NR { ok[$1 "|" $2] = 1; next }
    function close_test() {
      if (state != "FAIL") return
      bad = reasons == ""
      n = split(reasons, r, "\x1f")
      for (i = 1; i <= n; i++) {
        attr = r[i]; sub(/^EXPECTED: /, "", attr); sub(/ .*/, "", attr)
        if (r[i] !~ /^EXPECTED: / || !((name "|" attr) in ok)) bad = 1
      }
      if (bad) { gsub(/\x1f/, "; ", reasons); print name ": " reasons } else allowed_fails++
    }
    /^    [^ ].*\[(PASS|FAIL|SKIP)\]$/ {
      close_test()
      state = $0; sub(/.*\[/, "", state); sub(/\]$/, "", state)
      name = $0; sub(/^    /, "", name); sub(/ *\[[A-Z]+\]$/, "", name)
      tally[state]++; reasons = ""
      if (state == "PASS" && name ~ /^Print /) prints++
      next
    }
    # The suite itself stopped: a file it could not read, a lost server.
    /^ipptool: / { print $0; next }
    /^        / && state == "FAIL" {
      line = $0; sub(/^ +/, "", line)
      if (line ~ /^GOT:/ && !got) { reasons = reasons " " substr(line, 1, 100); got = 1 }
      if (line ~ /^(GOT|RECEIVED):/ || line ~ /^status-code = / || line ~ /^[a-z0-9-]+ \([^)]*\) = /) next
      reasons = reasons (reasons == "" ? "" : "\x1f") substr(line, 1, 100); got = 0
    }
    END {
      close_test()
      printf "%d %d %d %d %d\n", tally["PASS"], tally["FAIL"], tally["SKIP"], allowed_fails, prints > counts
    }' - "$1"
}

# A printer's up-time counts whole seconds from its start, and the suite
# wants it past 0.
uri=ipp://127.0.0.1:$port/ipp/print/${printers[0]}
for _ in $(seq 100); do
  timeout 30 ipptool -tv "$uri" get-printer-attributes.test >"$dir/up" 2>&1 || fail "up-time"
  grep -q 'printer-up-time (integer) = [1-9]' "$dir/up" && break
  sleep 0.1
done

# One printer after another: PAPPL 1.3.1 takes the system's lock before a
# printer's to answer Get-Printer-Attributes but after it to abort a raster
# job it is too busy for, so suites run at once on several printers can
# leave its threads waiting for each other.
for printer in "${printers[@]}"; do
  # -I: every test runs whatever failed before it.
  (cd "$dir/suite" && timeout 1200 ipptool -V 2.0 -I -t -f "$picture" \
    "ipp://127.0.0.1:$port/ipp/print/$printer" ipp-everywhere.test) >"$dir/$printer.suite" 2>&1 ||
    true
done

status=0
for printer in "${printers[@]}"; do
  uri=ipp://127.0.0.1:$port/ipp/print/$printer
  [ "$(grep -c "^Summary: " "$dir/$printer.suite")" = 1 ] ||
    fail "$printer: the suite did not run to its end: $(tail -n 20 "$dir/$printer.suite")"
  judge "$dir/$printer.suite" >"$dir/$printer.failures"
  read -r passed failed skipped allowed_fails prints <"$dir/counts"
  echo "$printer: $passed passed, $failed failed ($allowed_fails allowed), $skipped skipped"
  if [ -s "$dir/$printer.failures" ]; then
    sed 's/^/  FAIL /' "$dir/$printer.failures"
    status=1
  fi

  # Every sample document the suite sent that the printer took printed all
  # its pages; the others were turned away busy before they began.
  for _ in $(seq 600); do
    timeout 30 ipptool -c -d which=not-completed "$uri" "$dir/jobs.test" >"$dir/pending" 2>&1 ||
      fail "$printer: Get-Jobs: $(cat "$dir/pending")"
    [ "$(wc -l <"$dir/pending")" -le 1 ] && break
    sleep 1
  done
  [ "$(wc -l <"$dir/pending")" -le 1 ] || fail "$printer: jobs still pending: $(cat "$dir/pending")"
  timeout 30 ipptool -c -d which=completed "$uri" "$dir/jobs.test" >"$dir/jobs" 2>&1 ||
    fail "$printer: Get-Jobs: $(cat "$dir/jobs")"
  # name|state|impressions, the name and count last as reasons may hold commas.
  done_prints=0
  for document in "${documents[@]}"; do
    IFS='|' read -r name _ pages <<<"$document"
    while IFS='|' read -r id state impressions; do
      case $state in
        completed)
          [ "$impressions" = "$pages" ] && done_prints=$((done_prints + 1)) && continue
          echo "  FAIL job $id ($name): $impressions of $pages pages"
          status=1
          ;;
        aborted) ;; # busy: the suite sends it again
        *)
          echo "  FAIL job $id ($name): $state"
          status=1
          ;;
      esac
    done < <(awk -F, -v name="$name" 'NR > 1 && $NF == name { print $1 "|" $2 "|" $(NF - 1) }' \
      "$dir/jobs")
  done
  if [ "$done_prints" != "$prints" ]; then
    echo "  FAIL $prints sample jobs taken, $done_prints printed"
    status=1
  fi
done

shutdown_servers main
[ "$status" = 0 ] || fail "failures beyond those that cannot pass"
echo "passed"
