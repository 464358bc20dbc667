#!/usr/bin/env bash
# The printer application behind a real cupsd, as a desktop prints to it: a
# private cupsd (its config, spool, cache, state and logs in a temporary
# folder, on a free loopback port and a socket of its own) with IPP
# Everywhere queues on two simulated printers of one server. A JPEG with an
# EXIF turn, a PNG with transparency and a PDF go through lp, each page
# compared with the one veskctl print makes from the same picture; then two
# queues print at once. Prints the time from lp to each page, for figures
# only. Every step has a time limit; cupsd and the server are stopped
# whatever happens. Runs as root: cupsd runs its filters as lp.
# Usage: printer_app_cups_test.sh APP SIM_DIR VESKCTL PICTURE
set -euo pipefail
app=$1 sim_dir=$2 veskctl=$3 picture=$(realpath "$4")

# Nothing is skipped: what is missing fails, naming its package.
needs=(
  "cupsd|cups-daemon" "lpadmin|cups-client" "lp|cups-client" "lpstat|cups-client"
  "ipptool|cups-ipp-utils" "gs|ghostscript" "identify|imagemagick" "compare|imagemagick"
  "/usr/lib/cups/filter/pdftopdf|cups-filters" "/usr/lib/cups/filter/gstoraster|cups-filters"
  "/usr/lib/cups/filter/rastertopwg|cups" "/usr/share/cups/mime/mime.convs|cups-core-drivers"
)
for need in "${needs[@]}"; do
  [ -e "${need%|*}" ] || command -v "${need%|*}" >/dev/null ||
    { echo "FAILED: ${need%|*} is missing (Debian's ${need#*|})" >&2 && exit 1; }
done
convert -version | grep -q ImageMagick || { echo "FAILED: convert is not ImageMagick's" >&2 && exit 1; }
if [ "$(id -u)" != 0 ] || ! id lp >/dev/null 2>&1; then
  echo "FAILED: cupsd needs root and the user lp to run its filters" >&2
  exit 1
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/printer-app-cups-test.XXXXXX")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/printer_app_server.sh"

cups=$dir/cups
cupsd_server=
stop_cupsd() {
  [ -n "$cupsd_server" ] || return 0
  # $cupsd_server is timeout's process: cupsd gets its TERM and ends its
  # jobs' filters and backends first.
  kill "$cupsd_server" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$cupsd_server" 2>/dev/null || break; sleep 0.1; done
  pkill -KILL -P "$cupsd_server" 2>/dev/null || true
  kill -9 "$cupsd_server" 2>/dev/null || true
  wait "$cupsd_server" 2>/dev/null || true
  cupsd_server=
}
trap 'stop_cupsd; cleanup' EXIT
fail() {
  echo "FAILED: $*" >&2
  if [ -f "$cups/error_log" ]; then
    echo "--- cupsd's error_log, its errors and last lines:" >&2
    grep '^E ' "$cups/error_log" | tail -n 20 >&2 || true
    tail -n 60 "$cups/error_log" >&2
  fi
  for log in "$dir"/*/log; do [ -f "$log" ] && tail -n 40 "$log" >&2; done
  exit 1
}

export LD_LIBRARY_PATH=$sim_dir

# --- the documents ------------------------------------------------------------
identify -format '%m %[colorspace]\n' "$picture" | grep -qx 'JPEG sRGB' ||
  fail "$picture is not an sRGB JPEG"
mkdir "$dir/docs"
# EXIF orientation 8 in an APP1 right after SOI, where cameras write it: a
# landscape picture that shows as portrait. (Orientation 6 would print as
# the untagged picture does, turned to the portrait panel the same way.)
# The segment's length (34), "Exif", a big-endian TIFF header, and an IFD
# of one entry: 0x0112, orientation, one SHORT, 8.
{
  head -c 2 "$picture"
  printf '\xff\xe1\x00\x22Exif\x00\x00MM\x00\x2a\x00\x00\x00\x08'
  printf '\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00\x08\x00\x00\x00\x00\x00\x00'
  tail -c +3 "$picture"
} >"$dir/docs/turned.jpg"
# Transparent at the left edge, opaque at the right.
convert "$picture" -alpha set -channel A -fx 'i/w' +channel "$dir/docs/alpha.png" ||
  fail "convert: the PNG"

# make_pdf JPEG OUT: a one-page PDF of the picture as it is (DCTDecode), its
# page the picture's size at 150 dpi.
make_pdf() {
  local jpeg=$1 out=$2 px py w h content xref offsets=()
  read -r px py < <(identify -format '%w %h\n' "$jpeg")
  w=$((px * 72 / 150)) h=$((py * 72 / 150))
  content="q $w 0 0 $h 0 0 cm /Im0 Do Q"
  obj() { offsets+=("$(stat -c %s "$out")"); }
  printf '%%PDF-1.4\n%%\xe2\xe3\xcf\xd3\n' >"$out"
  obj && printf '1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n' >>"$out"
  obj && printf '2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n' >>"$out"
  obj && printf '3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] %s /Contents 5 0 R >>\nendobj\n' \
    "$w" "$h" "/Resources << /XObject << /Im0 4 0 R >> >>" >>"$out"
  obj && printf '4 0 obj\n<< /Type /XObject /Subtype /Image /Width %d /Height %d %s /Length %d >>\nstream\n' \
    "$px" "$py" "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode" \
    "$(stat -c %s "$jpeg")" >>"$out"
  cat "$jpeg" >>"$out"
  printf '\nendstream\nendobj\n' >>"$out"
  obj && printf '5 0 obj\n<< /Length %d >>\nstream\n%s\nendstream\nendobj\n' "${#content}" "$content" >>"$out"
  xref=$(stat -c %s "$out")
  {
    printf 'xref\n0 6\n0000000000 65535 f \n'
    printf '%010d 00000 n \n' "${offsets[@]}"
    printf 'trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' "$xref"
  } >>"$out"
}
make_pdf "$picture" "$dir/docs/photo.pdf"

# reference MODEL NAME PICTURE: veskctl's page of the picture, on the
# model's loaded media, as $dir/ref/NAME-MODEL.png.
reference() {
  timeout 120 "$veskctl" --simulate="$1" --out "$dir/ref/$2-$1" print "$3" >"$dir/ref/$2-$1.out" 2>&1 ||
    fail "veskctl print $3: $(cat "$dir/ref/$2-$1.out")"
  mv "$dir/ref/$2-$1/run1-port0-page1.png" "$dir/ref/$2-$1.png"
}
mkdir "$dir/ref"
reference 3 turned "$dir/docs/turned.jpg"
reference 3 alpha "$dir/docs/alpha.png"
reference 3 pdf "$picture"
reference 19 pdf "$picture"

# psnr A B: ImageMagick's peak signal to noise of two pages, in dB ("inf"
# when they are the same).
psnr() {
  local said
  said=$(timeout 120 compare -metric PSNR "$1" "$2" null: 2>&1) || true
  said=${said%% *}
  [[ $said =~ ^(inf|[0-9.]+)$ ]] || fail "compare $1 $2: $said"
  echo "$said"
}
# The turn shows: the tagged picture's page is not the untagged one's.
reference 3 untagged "$picture"
untagged=$(psnr "$dir/ref/turned-3.png" "$dir/ref/untagged-3.png")
awk -v p="$untagged" 'BEGIN { exit !(p != "inf" && p < 20) }' ||
  fail "EXIF orientation 8 prints as the untagged picture (PSNR $untagged dB)"

# --- the application and cupsd ----------------------------------------------------
start main 3,19 "" 5
app_port=$port
declare -A serial_of=([q3]=SIM0001 [q19]=SIM0002)
declare -A printer_of=([q3]=Model_3_SIM0001 [q19]=Model_19_SIM0002)

# cupsd checks and repairs its folders' owners and modes; its filters, run
# as lp, reach the spool and temporary files through $dir.
[ ${#cups} -le 90 ] || fail "$cups is too long a path for cupsd's socket"
mkdir -p "$cups/spool/tmp" "$cups/cache" "$cups/state" "$cups/home"
chgrp lp "$dir" && chmod 0750 "$dir"
chown -R root:lp "$cups" && chmod 0770 "$cups" "$cups/spool" "$cups/cache" "$cups/state"
chmod 1770 "$cups/spool/tmp"
cat >"$cups/cups-files.conf" <<EOF
ServerRoot $cups
RequestRoot $cups/spool
TempDir $cups/spool/tmp
CacheDir $cups/cache
StateDir $cups/state
ServerKeychain $cups/ssl
ErrorLog $cups/error_log
AccessLog $cups/access_log
PageLog $cups/page_log
Printcap $cups/printcap
User lp
Group lp
SystemGroup root
CreateSelfSignedCerts no
EOF

# A CUPS client of this cupsd only: none of the machine's client.conf or
# lpoptions, and every call under a time limit ($limit seconds, 120 when
# not set). SERVER is the socket or 127.0.0.1:PORT.
client() {
  local server=$1
  shift
  HOME=$cups/home CUPS_SERVERROOT=$cups CUPS_SERVER=$server timeout "${limit:-120}" "$@"
}
running() { limit=10 client "$1" lpstat -r 2>&1 | grep -q 'scheduler is running'; }

# Like the servers: a port no one listens on, another tried when cupsd
# cannot listen on it.
for _ in 1 2 3 4 5; do
  cups_port=$((20000 + RANDOM % 40000))
  listening "$cups_port" && continue
  cat >"$cups/cupsd.conf" <<EOF
LogLevel debug
MaxLogSize 0
ErrorPolicy abort-job
Listen 127.0.0.1:$cups_port
Listen $cups/cups.sock
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType Basic
<Location />
  Order allow,deny
  Allow from 127.0.0.1
</Location>
<Policy default>
  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer CUPS-Add-Modify-Class CUPS-Delete-Class CUPS-Set-Default CUPS-Get-Devices Pause-Printer Resume-Printer Enable-Printer Disable-Printer CUPS-Accept-Jobs CUPS-Reject-Jobs Cancel-Jobs CUPS-Get-Document>
    AuthType Default
    Require user @SYSTEM
    Order deny,allow
  </Limit>
  <Limit Create-Job Print-Job Validate-Job Send-Document Cancel-Job Cancel-My-Jobs Close-Job>
    Order deny,allow
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
  # The simulator's library is the application's, not cupsd's.
  env -u LD_LIBRARY_PATH timeout "${server_seconds:-600}" cupsd -f -c "$cups/cupsd.conf" \
    -s "$cups/cups-files.conf" >"$cups/cupsd.out" 2>&1 &
  cupsd_server=$!
  tcp=127.0.0.1:$cups_port
  # Serving on its socket, and listening on the port as it says: another
  # program may have taken the port in the meantime.
  ready() { running "$cups/cups.sock" && grep -qF "Listening to $tcp on fd " "$cups/error_log"; }
  taken() { grep -qF "address $tcp - Address already in use" "$cups/error_log" 2>/dev/null; }
  for _ in $(seq 300); do
    ready || taken && break
    kill -0 "$cupsd_server" 2>/dev/null || break
    sleep 0.1
  done
  ready && break
  stop_cupsd
  # Only a port taken in the meantime is worth another try.
  taken || break
done
[ -n "$cupsd_server" ] || fail "cupsd did not start: $(cat "$cups/cupsd.out")"

# The queues, made as an administrator does: over the socket, where root is
# known without a password.
for queue in q3 q19; do
  client "$cups/cups.sock" lpadmin -p "$queue" -E \
    -v "ipp://127.0.0.1:$app_port/ipp/print/${printer_of[$queue]}" -m everywhere \
    >"$dir/lpadmin-$queue" 2>&1 || fail "lpadmin $queue: $(cat "$dir/lpadmin-$queue")"
  client "$tcp" lpstat -p "$queue" >"$dir/lpstat-$queue" 2>&1 || true
  grep -q 'is idle' "$dir/lpstat-$queue" || fail "queue $queue is not ready: $(cat "$dir/lpstat-$queue")"
done
# The paper each printer has loaded, for the PDF.
declare -A media_of
for queue in q3 q19; do
  media_of[$queue]=$({ timeout 30 ipptool -tv "ipp://127.0.0.1:$app_port/ipp/print/${printer_of[$queue]}" \
    get-printer-attributes.test 2>&1 || true; } | sed -n 's/^ *media-default (keyword) = //p')
  [ -n "${media_of[$queue]}" ] || fail "no media-default on ${printer_of[$queue]}"
done

# --- printing -------------------------------------------------------------------
declare -A next_page=([SIM0001]=1 [SIM0002]=1)
declare -A job_of queue_of page_of reference_of least_of sent_at took

# send NAME QUEUE DOCUMENT REFERENCE LEAST [LP OPTIONS...]: an lp job whose
# one page is to be the reference page, to LEAST dB of PSNR.
send() {
  local name=$1 queue=$2 document=$3 said serial=${serial_of[$2]}
  queue_of[$name]=$queue reference_of[$name]=$4 least_of[$name]=$5
  shift 5
  page_of[$name]=$serial-page${next_page[$serial]}
  next_page[$serial]=$((next_page[$serial] + 1))
  sent_at[$name]=$(date +%s.%N)
  said=$(client "$tcp" lp -d "$queue" -t "$name" "$@" "$document" 2>&1) || fail "$name: lp: $said"
  [[ $said =~ request\ id\ is\ $queue-([0-9]+) ]] || fail "$name: lp said $said"
  job_of[$name]=${BASH_REMATCH[1]}
}

# job_state ID: the state cupsd gives the job, empty when it gives none.
job_state() {
  { timeout 30 ipptool -tv "ipp://$tcp/jobs/$1" get-job-attributes.test 2>&1 || true; } |
    sed -n 's/^ *job-state (enum) = //p'
}

# check NAME...: waits for each job's page, then for cupsd to complete the
# job, and compares the page with its reference.
check() {
  local pending=("$@") left name page state now value
  for _ in $(seq 3000); do
    ((${#pending[@]})) || break
    left=()
    now=$(date +%s.%N)
    for name in "${pending[@]}"; do
      if compgen -G "$dir/main/pages/pid*-${page_of[$name]}.png" >/dev/null; then
        took[$name]=$(awk -v a="${sent_at[$name]}" -v b="$now" 'BEGIN { printf "%.1f", b - a }')
      else
        left+=("$name")
      fi
    done
    pending=(${left[@]+"${left[@]}"})
    sleep 0.1
  done
  ((${#pending[@]} == 0)) || fail "no page for ${pending[*]}: jobs $(client "$tcp" lpstat -o 2>&1)"
  for name in "$@"; do
    for _ in $(seq 600); do
      state=$(job_state "${job_of[$name]}")
      case $state in
        completed) break ;;
        canceled | aborted) fail "$name: cupsd's job ${job_of[$name]} $state" ;;
      esac
      sleep 0.2
    done
    [ "$state" = completed ] || fail "$name: cupsd's job ${job_of[$name]} is $state, not completed"
    page=$(compgen -G "$dir/main/pages/pid*-${page_of[$name]}.png")
    value=$(psnr "$page" "${reference_of[$name]}")
    awk -v p="$value" -v least="${least_of[$name]}" \
      'BEGIN { exit !(p == "inf" || (least != "inf" && p + 0 >= least)) }' ||
      fail "$name: the page on ${queue_of[$name]} is not veskctl's: PSNR $value dB, not ${least_of[$name]}"
    echo "$name: veskctl's page on ${queue_of[$name]}, PSNR $value dB; ${took[$name]} s from lp to the page"
  done
}

# JPEG and PNG: the queue passes them to the printer as they are, so the
# application's decoder and page writer, veskctl's, make the same page
# (PSNR inf); any filtering on the way would show.
send jpeg_exif q3 "$dir/docs/turned.jpg" "$dir/ref/turned-3.png" inf
check jpeg_exif
send png_alpha q3 "$dir/docs/alpha.png" "$dir/ref/alpha-3.png" inf
check png_alpha
# PDF: CUPS's filters rasterise it and the application scales that page to
# the panel. On the loaded paper and covering it, as the printer and
# veskctl do by default. Without media CUPS's filters take Letter: the PPD
# CUPS makes names every size NAME.Borderless (no margins) but its default
# plain NAME, which is none of them. The two JPEG decoders and the second
# scaling leave about 49 dB; a page 4 pixels off is 26, a 10% gamma change
# 31, a wrong turn or a white border under 15.
send pdf q3 "$dir/docs/photo.pdf" "$dir/ref/pdf-3.png" 40 -o media="${media_of[q3]}" \
  -o print-scaling=fill
check pdf

# Two queues at once, to two printers of one server.
send both_jpeg q3 "$dir/docs/turned.jpg" "$dir/ref/turned-3.png" inf
send both_pdf q19 "$dir/docs/photo.pdf" "$dir/ref/pdf-19.png" 40 -o media="${media_of[q19]}" \
  -o print-scaling=fill
check both_jpeg both_pdf

for serial in SIM0001 SIM0002; do
  extra=$(compgen -G "$dir/main/pages/pid*-$serial-page${next_page[$serial]}.png" || true)
  [ -z "$extra" ] || fail "more pages than jobs: $extra"
done

stop_cupsd
shutdown_servers main
echo "passed"
