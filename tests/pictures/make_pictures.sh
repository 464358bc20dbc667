#!/usr/bin/env bash
# Makes the table of pictures that photo_table_test reads: OUTDIR gets the
# files and OUTDIR/manifest.tsv, one row per check, with these columns:
#   file    the file's name in OUTDIR
#   format  the format's name as photo::format_name() gives it, "-" for none
#   what    what the file is, for messages
#   expect  "ok", or a fragment of the error message
#   facts   for ok rows, key=value pairs the header must give
#           (size=WxH as stored, orientation, icc, depth, channels), or "-"
#   panel   WxH of the fill panel rendered to, "-" for error rows
#   check   "rgb N" (each channel within N) or "de N" (CIE76 delta E within N)
#   probes  space-separated fx,fy=R,G,B: a point in fractions of the panel
#           and the sRGB colour expected there
# The pictures are made by the host's encoders, the way cameras, phones and
# editors write them, and are the same bytes on every run.
set -euo pipefail
trap 'echo "make_pictures.sh: failed at line $LINENO: $BASH_COMMAND" >&2' ERR

out=${1:?usage: make_pictures.sh OUTDIR}
here=$(cd "$(dirname "$0")" && pwd)
icc_dir=/usr/share/color/icc

die() {
  echo "make_pictures.sh: $*" >&2
  exit 1
}
for tool in convert cjpeg heif-enc cwebp webpmux cc pkg-config gzip od dd; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/setup.sh installs it)"
done
# Elsewhere a stand-in may answer to the name.
convert -version | grep -q '^Version: ImageMagick' || die "convert is not ImageMagick's"
for profile in sRGB.icc compatibleWithAdobeRGB1998.icc; do
  [ -r "$icc_dir/$profile" ] || die "$icc_dir/$profile is missing (icc-profiles-free)"
done

mkdir -p "$out"
work="$out/.work"
rm -rf "$work" && mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
manifest="$out/manifest.tsv"
: >"$manifest.new"

# Tools that chatter on success: their words shown only when they fail.
quiet() {
  local said
  said=$("$@" 2>&1) || { echo "$said" >&2; die "$1 failed"; }
}

row() { # file format what expect facts panel check probes
  (($# == 8)) || die "row $1 has $# columns"
  local IFS=$'\t'
  echo "$*" >>"$manifest.new"
}

# --- bytes ---------------------------------------------------------------------

hex_of() { od -An -tx1 -v "$1" | tr -d ' \n'; }
write_hex() { printf '%b' "$(sed 's/../\\x&/g' <<<"$1")"; } # hex digits to stdout as bytes
# The byte offset of the first marker `hex` in a file, failing loudly.
offset_of() {
  local all head
  all=$(hex_of "$1")
  head=${all%%"$2"*}
  if [ "${#head}" -eq "${#all}" ] || [ $((${#head} % 2)) -ne 0 ]; then die "no $2 in $1"; fi
  echo $((${#head} / 2))
}
patch_hex() { write_hex "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
crc32_hex() { # of stdin, big-endian, as PNG wants it: the trailer gzip writes
  local le
  le=$(gzip -c -n | tail -c 8 | head -c 4 | od -An -tx1 | tr -d ' \n')
  echo "${le:6:2}${le:4:2}${le:2:2}${le:0:2}"
}
be32() { printf '%08x' "$1"; }

# A TIFF blob with IFD0 holding only the orientation, in either byte order.
exif_blob() { # orientation II|MM
  if [ "$2" = MM ]; then
    write_hex "4d4d002a00000008""0001""0112""0003""00000001""000$1""0000""00000000"
  else
    write_hex "49492a0008000000""0100""1201""0300""01000000""0${1}00""0000""00000000"
  fi
}
# The blob as a JPEG's APP1, right after SOI where cameras write it.
jpeg_with_exif() { # in orientation order out
  exif_blob "$2" "$3" >"$work/exif"
  local n
  n=$(($(stat -c %s "$work/exif") + 8))
  {
    head -c 2 "$1"
    write_hex "ffe1$(printf '%04x' "$n")457869660000"
    cat "$work/exif"
    tail -c +3 "$1"
  } >"$4"
}
# A PNG chunk after IHDR (bytes 8..32), the only place eXIf may sit.
png_with_chunk() { # in type data-file out
  local len crc
  len=$(stat -c %s "$3")
  crc=$({ printf '%s' "$2" && cat "$3"; } | crc32_hex)
  {
    head -c 33 "$1"
    write_hex "$(be32 "$len")"
    printf '%s' "$2"
    cat "$3"
    write_hex "$crc"
    tail -c +34 "$1"
  } >"$4"
}

# --- the pictures --------------------------------------------------------------

# PNGs without the time IM stamps in them.
png() { convert "${@:1:$#-1}" -define png:exclude-chunks=date,time "${@: -1}"; }

# Four quadrants, each its own colour, so any turn or mirror shows.
quadrants() { # out w h tl tr bl br
  local w=$(($2 / 2)) h=$(($3 / 2))
  convert -size "${w}x$h" "xc:$4" "xc:$5" +append \
    \( -size "${w}x$h" "xc:$6" "xc:$7" +append \) -append "$1"
}
# Quadrant centres in a panel the picture fills exactly, turned or not.
landscape_probes() { echo "0.25,0.25=$1 0.75,0.25=$2 0.25,0.75=$3 0.75,0.75=$4"; }
# On a portrait panel a landscape picture is turned a quarter clockwise:
# its bottom-left quadrant comes to the top left.
portrait_probes() { echo "0.25,0.25=$3 0.75,0.25=$1 0.25,0.75=$4 0.75,0.75=$2"; }

W=300 H=200
land="600x400" port="400x600"
q=("200,40,40" "40,170,70" "50,70,200" "230,200,50")
quadrants "$work/canon.ppm" $W $H "rgb(${q[0]})" "rgb(${q[1]})" "rgb(${q[2]})" "rgb(${q[3]})"
png "$work/canon.ppm" PNG24:"$work/canon.png"
cjpeg -quality 95 "$work/canon.ppm" >"$out/photo.jpg"
row photo.jpg JPEG "baseline JPEG, 4:2:0" ok "size=${W}x$H orientation=1 icc=0 channels=3" \
  $land "rgb 10" "$(landscape_probes "${q[@]}")"
row photo.jpg JPEG "baseline JPEG on a portrait panel, turned" ok "size=${W}x$H" \
  $port "rgb 10" "$(portrait_probes "${q[@]}")"

# EXIF orientation: each file stored so that, turned as its tag says, it
# shows the picture above. Odd tags in big-endian EXIF, even in little.
undo=(-1 "" -flop "-rotate 180" -flip -transpose "-rotate 270" -transverse "-rotate 90")
for o in 1 2 3 4 5 6 7 8; do
  # shellcheck disable=SC2086 # the IM options are words
  convert "$work/canon.ppm" ${undo[$o]} "$work/stored.ppm"
  cjpeg -quality 95 "$work/stored.ppm" >"$work/stored.jpg"
  order=$([ $((o % 2)) -eq 1 ] && echo MM || echo II)
  jpeg_with_exif "$work/stored.jpg" "$o" "$order" "$out/orientation-$o.jpg"
  size=$([ "$o" -ge 5 ] && echo "${H}x$W" || echo "${W}x$H")
  row "orientation-$o.jpg" JPEG "EXIF orientation $o ($order)" ok "size=$size orientation=$o" \
    $land "rgb 10" "$(landscape_probes "${q[@]}")"
  # On one panel shape, a decoder that ignores the tag is caught for all
  # tags but one (6 on landscape, 8 on portrait): both are checked.
  row "orientation-$o.jpg" JPEG "EXIF orientation $o ($order), portrait panel" ok \
    "size=$size orientation=$o" $port "rgb 10" "$(portrait_probes "${q[@]}")"
done
# The other formats' EXIF: PNG's eXIf chunk and WebP's EXIF chunk, tag 6.
convert "$work/canon.ppm" -rotate 270 "$work/stored6.ppm"
png "$work/stored6.ppm" PNG24:"$work/stored6.png"
exif_blob 6 MM >"$work/exif6"
png_with_chunk "$work/stored6.png" eXIf "$work/exif6" "$out/orientation-6.png"
cwebp -quiet -q 90 "$work/stored6.png" -o "$work/stored6.webp"
quiet webpmux -set exif "$work/exif6" "$work/stored6.webp" -o "$out/orientation-6.webp"
for f in orientation-6.png:PNG orientation-6.webp:WebP; do
  row "${f%:*}" "${f#*:}" "${f#*:} with EXIF orientation 6" ok "size=${H}x$W orientation=6" \
    $land "rgb 10" "$(landscape_probes "${q[@]}")"
  row "${f%:*}" "${f#*:}" "${f#*:} with EXIF orientation 6, portrait panel" ok \
    "size=${H}x$W orientation=6" $port "rgb 10" "$(portrait_probes "${q[@]}")"
done

cjpeg -quality 95 -progressive "$work/canon.ppm" >"$out/progressive.jpg"
row progressive.jpg JPEG "progressive JPEG" ok "size=${W}x$H" $land "rgb 10" \
  "$(landscape_probes "${q[@]}")"

convert "$work/canon.ppm" -colorspace CMYK -quality 95 "$out/cmyk.jpg"
row cmyk.jpg JPEG "CMYK JPEG, Adobe's inverted inks" ok "size=${W}x$H channels=4" $land "rgb 12" \
  "$(landscape_probes "${q[@]}")"

g=(40 100 160 220)
quadrants "$work/grey.pgm" $W $H "gray(${g[0]})" "gray(${g[1]})" "gray(${g[2]})" "gray(${g[3]})"
cjpeg -quality 95 "$work/grey.pgm" >"$out/grey.jpg"
png "$work/grey.pgm" -define png:color-type=0 -define png:bit-depth=8 "$out/grey.png"
grey_probes=$(landscape_probes "${g[0]},${g[0]},${g[0]}" "${g[1]},${g[1]},${g[1]}" \
  "${g[2]},${g[2]},${g[2]}" "${g[3]},${g[3]},${g[3]}")
row grey.jpg JPEG "grey JPEG" ok "size=${W}x$H channels=1" $land "rgb 6" "$grey_probes"
row grey.png PNG "grey PNG" ok "size=${W}x$H channels=1 depth=8" $land "rgb 2" "$grey_probes"

png "$work/canon.ppm" PNG24:"$out/photo.png"
row photo.png PNG "RGB PNG" ok "size=${W}x$H channels=3 depth=8" $land "rgb 2" \
  "$(landscape_probes "${q[@]}")"
png "$work/canon.ppm" -interlace PNG PNG24:"$out/interlaced.png"
row interlaced.png PNG "interlaced (Adam7) PNG" ok "size=${W}x$H" $land "rgb 2" \
  "$(landscape_probes "${q[@]}")"
png "$work/canon.ppm" PNG8:"$out/palette.png"
row palette.png PNG "palette PNG" ok "size=${W}x$H" $land "rgb 2" "$(landscape_probes "${q[@]}")"

# 16-bit samples whose low byte is not the high one repeated.
deep() { # 8-bit triple to #RRRRGGGGBBBB
  local IFS=,
  read -r r g b <<<"$1"
  printf '#%02x5a%02x5a%02x5a' "$r" "$g" "$b"
}
quadrants "$work/deep.ppm" $W $H "$(deep "${q[0]}")" "$(deep "${q[1]}")" "$(deep "${q[2]}")" \
  "$(deep "${q[3]}")"
png "$work/deep.ppm" -depth 16 PNG48:"$out/deep.png"
row deep.png PNG "16-bit PNG" ok "size=${W}x$H depth=16 channels=3" $land "rgb 2" \
  "$(landscape_probes "${q[@]}")"
# Larger, for the limits test: the same quadrants at 1000 x 800.
quadrants "$work/deep-limit.ppm" 1000 800 "$(deep "${q[0]}")" "$(deep "${q[1]}")" \
  "$(deep "${q[2]}")" "$(deep "${q[3]}")"
png "$work/deep-limit.ppm" -depth 16 PNG48:"$out/deep-limit.png"
row deep-limit.png PNG "16-bit PNG, 1000 x 800" ok "size=1000x800 depth=16" $land "rgb 2" \
  "$(landscape_probes "${q[@]}")"

# Transparency over white as viewers lay it: opaque, half, none, a quarter.
on_white() { # r,g,b alpha: the colour laid on white, as 8-bit sRGB
  local IFS=,
  read -r r g b <<<"$1"
  echo "$(((r * $2 + 255 * (255 - $2) + 127) / 255)),$(((g * $2 + 255 * (255 - $2) + 127) / 255)),$(((b * $2 + 255 * (255 - $2) + 127) / 255))"
}
quadrants "$work/alpha.png" $W $H "rgba(${q[0]},1)" "rgba(${q[2]},0.50196)" "rgba(0,0,0,0)" \
  "rgba(${q[1]},0.25098)"
png "$work/alpha.png" PNG32:"$out/alpha.png"
row alpha.png PNG "RGBA PNG on white" ok "size=${W}x$H channels=4" $land "rgb 3" \
  "$(landscape_probes "${q[0]}" "$(on_white "${q[2]}" 128)" 255,255,255 "$(on_white "${q[1]}" 64)")"

convert "$work/canon.ppm" BMP3:"$out/photo.bmp"
row photo.bmp BMP "24-bit BMP, bottom-up" ok "size=${W}x$H" $land "rgb 2" \
  "$(landscape_probes "${q[@]}")"
# A grey ramp on the last line: past 16 colours, so 8 bits an index.
ramp=("$work/canon.ppm" \( -size "${W}x1" gradient:black-white -posterize 20 \)
  -geometry +0+$((H - 1)) -composite -type Palette)
convert "${ramp[@]}" -compress None BMP3:"$out/palette.bmp"
row palette.bmp BMP "8-bit palette BMP" ok "size=${W}x$H" $land "rgb 2" \
  "$(landscape_probes "${q[@]}")"
convert "${ramp[@]}" -compress RLE BMP3:"$out/rle.bmp"
row rle.bmp BMP "8-bit run-length BMP" ok "size=${W}x$H" $land "rgb 2" \
  "$(landscape_probes "${q[@]}")"

cwebp -quiet -q 90 "$work/canon.png" -o "$out/photo.webp"
row photo.webp WebP "lossy WebP" ok "size=${W}x$H" $land "rgb 10" "$(landscape_probes "${q[@]}")"
quiet heif-enc -q 90 "$work/canon.png" -o "$out/photo.heic"
row photo.heic HEIF "HEIC (HEVC, 4:2:0)" ok "size=${W}x$H" $land "rgb 10" \
  "$(landscape_probes "${q[@]}")"
# A HEIF turns by its own boxes alone: EXIF orientation 6 and no irot is
# shown as stored (portrait, so untouched on a portrait panel).
quiet heif-enc -q 90 "$out/orientation-6.jpg" -o "$out/exif-only.heic"
row exif-only.heic HEIF "HEIC with EXIF orientation 6 but no irot, portrait panel" ok \
  "size=${H}x$W" $port "rgb 12" "0.25,0.25=${q[1]} 0.75,0.25=${q[3]} 0.25,0.75=${q[0]} 0.75,0.75=${q[2]}"

# --- wide-gamut pictures: their numbers mean other colours than in sRGB ------

# shellcheck disable=SC2046 # pkg-config's words
"${CC:-cc}" -O1 -o "$work/p3_profile" "$here/p3_profile.c" $(pkg-config --cflags --libs lcms2)
"$work/p3_profile" "$work/p3.icc"
adobe="$icc_dir/compatibleWithAdobeRGB1998.icc"
to_srgb=(-intent Perceptual -black-point-compensation -profile "$icc_dir/sRGB.icc")
# Colours well inside both gamuts, so no conversion clips.
s=("190,70,60" "110,170,90" "70,90,190" "210,190,70")
quadrants "$work/soft.ppm" $W $H "rgb(${s[0]})" "rgb(${s[1]})" "rgb(${s[2]})" "rgb(${s[3]})"
# The colours the quadrant centres of a file have in sRGB by IM's conversion.
centres='%[fx:round(255*p{75,50}.r)],%[fx:round(255*p{75,50}.g)],%[fx:round(255*p{75,50}.b)]'
centres+=' %[fx:round(255*p{225,50}.r)],%[fx:round(255*p{225,50}.g)],%[fx:round(255*p{225,50}.b)]'
centres+=' %[fx:round(255*p{75,150}.r)],%[fx:round(255*p{75,150}.g)],%[fx:round(255*p{75,150}.b)]'
centres+=' %[fx:round(255*p{225,150}.r)],%[fx:round(255*p{225,150}.g)],%[fx:round(255*p{225,150}.b)]'
srgb_probes() { # IM-readable file with its profile
  # shellcheck disable=SC2046 # four colours
  landscape_probes $(convert "$1" "${to_srgb[@]}" -format "$centres" info:)
}
cjpeg -quality 95 -icc "$adobe" "$work/soft.ppm" >"$out/adobe-rgb.jpg"
row adobe-rgb.jpg JPEG "JPEG with an Adobe RGB (1998) profile" ok "size=${W}x$H icc=1" $land \
  "de 3" "$(srgb_probes "$out/adobe-rgb.jpg")"
cjpeg -quality 95 -icc "$work/p3.icc" "$work/soft.ppm" >"$out/display-p3.jpg"
row display-p3.jpg JPEG "JPEG with a Display P3 profile" ok "size=${W}x$H icc=1" $land "de 3" \
  "$(srgb_probes "$out/display-p3.jpg")"
png "$work/soft.ppm" -profile "$work/p3.icc" PNG24:"$out/display-p3.png"
p3_probes=$(srgb_probes "$out/display-p3.png")
row display-p3.png PNG "PNG with a Display P3 profile (iCCP)" ok "size=${W}x$H icc=1" $land \
  "de 3" "$p3_probes"
cwebp -quiet -lossless "$work/soft.ppm" -o "$work/soft.webp"
quiet webpmux -set icc "$work/p3.icc" "$work/soft.webp" -o "$out/display-p3.webp"
row display-p3.webp WebP "lossless WebP with a Display P3 profile (ICCP)" ok \
  "size=${W}x$H icc=1" $land "de 3" "$p3_probes"
quiet heif-enc -L -p chroma=444 "$out/display-p3.png" -o "$out/display-p3.heic"
row display-p3.heic HEIF "HEIC with a Display P3 profile (colr prof), 4:4:4" ok \
  "size=${W}x$H icc=1" $land "de 3" "$p3_probes"

# --- geometry ---------------------------------------------------------------------

# Bands across a 3:2 picture on a 3:1 panel: fill keeps the middle rows.
b=("200,40,40" "40,170,70" "50,70,200")
convert -size ${W}x67 "xc:rgb(${b[0]})" -size ${W}x66 "xc:rgb(${b[1]})" \
  -size ${W}x67 "xc:rgb(${b[2]})" -append "$work/bands.ppm"
png "$work/bands.ppm" PNG24:"$out/bands.png"
row bands.png PNG "3:2 picture filling a 3:1 panel: the middle kept" ok "size=${W}x$H" 300x100 \
  "rgb 3" "0.5,0.04=${b[0]} 0.5,0.5=${b[1]} 0.02,0.5=${b[1]} 0.98,0.5=${b[1]} 0.5,0.96=${b[2]}"

# --- content decides, not the name -----------------------------------------------

cp "$out/photo.png" "$out/png-named.jpg"
row png-named.jpg PNG "a PNG named .jpg" ok "size=${W}x$H" $land "rgb 2" \
  "$(landscape_probes "${q[@]}")"
printf 'Holiday pictures: see the folder on the stick.\n' >"$out/text.jpg"
row text.jpg - "a text file named .jpg" "not a picture this build reads" - - - -
: >"$out/empty.jpg"
row empty.jpg - "an empty file" "the file is empty" - - - -

# --- cut short or damaged ------------------------------------------------------------

for f in photo.jpg photo.png photo.webp photo.heic rle.bmp; do
  size=$(stat -c %s "$out/$f")
  head -c $((size * 3 / 5)) "$out/$f" >"$out/truncated-$f"
done
row truncated-photo.jpg JPEG "JPEG cut in its scan" "the picture is truncated" - - - -
row truncated-photo.png PNG "PNG cut in its IDAT" "the picture is truncated" - - - -
row truncated-photo.webp WebP "WebP cut short" "the picture is truncated" - - - -
row truncated-photo.heic HEIF "HEIC cut short" "the picture is truncated" - - - -
row truncated-rle.bmp BMP "run-length BMP cut in its runs" "the picture is truncated" - - - -

# Headers from hostile files: sizes no camera makes, with no pixels behind them.
convert -size 16x16 xc:gray "$work/tiny.ppm"
cjpeg -quality 90 "$work/tiny.ppm" >"$work/tiny.jpg"
cp "$work/tiny.jpg" "$out/huge-sof.jpg"
patch_hex "$out/huge-sof.jpg" $(($(offset_of "$work/tiny.jpg" ffc0) + 5)) ffdcffdc
row huge-sof.jpg JPEG "JPEG whose SOF claims 65500 x 65500" \
  "65500 x 65500 pixels are more than the limit" - - - -
png -size 16x16 xc:gray "$work/tiny.png"
ihdr="49484452$(be32 100000)$(be32 100000)$(hex_of "$work/tiny.png" | cut -c 49-58)"
{ head -c 12 "$work/tiny.png" && write_hex "$ihdr$(write_hex "$ihdr" | crc32_hex)" &&
  tail -c +34 "$work/tiny.png"; } >"$out/huge-ihdr.png"
row huge-ihdr.png PNG "PNG whose IHDR claims 100000 x 100000" \
  "100000 x 100000 pixels are more than the limit" - - - -
# DHT counts summing to 512, past the 256 symbols a table may have.
dht=$(($(offset_of "$work/tiny.jpg" ffc4) + 5)) # its 16 counts
cp "$work/tiny.jpg" "$out/huffman-counts.jpg"
patch_hex "$out/huffman-counts.jpg" "$dht" "$(printf '20%.0s' {1..16})"
row huffman-counts.jpg JPEG "JPEG whose DHT counts sum past 256" "the picture is damaged" - - - -
# The same number of codes, three of them one bit long: no prefix code.
counts=$(hex_of "$work/tiny.jpg" | cut -c $((dht * 2 + 1))-$((dht * 2 + 32)))
total=0
for i in $(seq 0 2 30); do total=$((total + 16#${counts:$i:2})); done
cp "$work/tiny.jpg" "$out/huffman-codes.jpg"
patch_hex "$out/huffman-codes.jpg" "$dht" "03$(printf '00%.0s' {1..14})$(printf '%02x' $((total - 3)))"
row huffman-codes.jpg JPEG "JPEG whose Huffman codes overflow their lengths" \
  "the picture is damaged" - - - -
# A byte of the compressed rows zeroed (and the chunk's CRC no longer right).
cp "$out/photo.png" "$out/bad-crc.png"
idat=$(offset_of "$out/photo.png" 49444154)
patch_hex "$out/bad-crc.png" $((idat + 10)) 00
row bad-crc.png PNG "PNG with a damaged IDAT" "the picture is damaged" - - - -

{
  printf '# file\tformat\twhat\texpect\tfacts\tpanel\tcheck\tprobes\n'
  cat "$manifest.new"
} >"$manifest"
rm -f "$manifest.new"
echo "make_pictures.sh: $(grep -vc '^#' "$manifest") rows in $manifest"
