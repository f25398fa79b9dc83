#!/usr/bin/env bash
# Runs two zr7 builds over the same inputs and compares everything they give: the exit status,
# standard output, standard error and every file they write, byte for byte. For a change that must
# not change what zr7 makes:
#   bash bench/same_outputs.sh OLD_ZR7 NEW_ZR7 PLANOX
# The inputs are made by PLANOX (the same for both): the samples' demo container, a 40-pass and a
# 300-pass -F container, a 2,000-entry container, and damaged copies of them (cut in the header,
# in an entry's fixed part and in its data, an unknown type, a damaged stream, bytes after the end
# code, garbage after the last entry, a file that is not a container at all). Prints each
# difference and the number of outputs compared; exit status 1 when any differ.
set -uo pipefail

old="$(realpath "$1")" new="$(realpath "$2")" planox="$(realpath "$3")"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export KTBUSR="PLANOX compare"
fx="$work/fx"
mkdir -p "$fx" "$work/old" "$work/new"
cp "$root"/samples/*.mag "$root"/samples/pal.rgb "$fx/"

# ---- the inputs
(cd "$fx" && "$planox" demo @"$root/samples/demo.rsp" >/dev/null)
(cd "$fx" && "$planox" fade title >/dev/null && "$planox" -S25,120,32,167 -F1,2,40 fade sprite >/dev/null &&
  "$planox" -M0,100,8 -R fade 'low&high' >/dev/null)
(cd "$fx" && "$planox" pass300 title >/dev/null && "$planox" -S0,0,7,47 -F0,1,300 pass300 sprite >/dev/null)
# A palette after the pictures (the first palette shows them), and no palette at all.
(cd "$fx" && "$planox" late title >/dev/null && "$planox" late title2 title >/dev/null && "$planox" -R late pal.rgb >/dev/null)
(cd "$fx" && "$planox" grey flat >/dev/null && "$planox" grey title flat >/dev/null)
(cd "$fx" && "$planox" one flat >/dev/null)
{
  kinds=("title" "-H title" "title2 title" "flat" "-R pal.rgb" "-H flat" "title title2" "-R low&high")
  for ((i = 0; i < 2000; i++)); do echo "${kinds[i % 8]}"; done
} >"$fx/jobs.rsp"
(cd "$fx" && "$planox" big @jobs.rsp >/dev/null)

size() { stat -c %s "$1"; }
# offset of entry k (from 1), read off zr7 list --json of the sound container.
entry_offset() { "$old" list --json "$1" | grep -o "\"index\": $2, \"offset\": [0-9]*" | grep -o '[0-9]*$'; }
damage() {  # NAME FROM COMMAND...: a copy of FROM changed by COMMAND (run with the copy as $f)
  local name=$1 from=$2
  shift 2
  cp "$fx/$from" "$fx/$name"
  f="$fx/$name" bash -c "$*"
}
o3=$(entry_offset "$fx/demo.zr7" 3) o5=$(entry_offset "$fx/demo.zr7" 5) o8=$(entry_offset "$fx/demo.zr7" 8)
damage cut_header.zr7 demo.zr7 'truncate -s 20 "$f"'
damage cut_fixed.zr7 demo.zr7 "truncate -s $((o5 + 10)) \"\$f\""
damage cut_data.zr7 demo.zr7 "truncate -s $((o8 + 60)) \"\$f\""
damage unknown_type.zr7 demo.zr7 "printf '\\x09' | dd of=\"\$f\" bs=1 seek=$o5 conv=notrunc 2>/dev/null"
damage bad_stream.zr7 demo.zr7 "printf '\\xff\\xff\\xff\\xff' | dd of=\"\$f\" bs=1 seek=$((o3 + 40)) conv=notrunc 2>/dev/null"
damage garbage_tail.zr7 demo.zr7 'printf "\x07garbage" >>"$f"'
damage zero_tail.zr7 demo.zr7 'head -c 100 /dev/zero >>"$f"'
damage big_cut.zr7 big.zr7 "truncate -s \$((\$(stat -c %s \"\$f\") - 7)) \"\$f\""
o1000=$(entry_offset "$fx/big.zr7" 1000)
damage big_unknown.zr7 big.zr7 "printf '\\x05' | dd of=\"\$f\" bs=1 seek=$o1000 conv=notrunc 2>/dev/null"
printf 'ZR7\0\0\0\0\0' >"$fx/header_only_short.zr7"
head -c 40 "$fx/demo.zr7" >"$fx/empty.zr7"
cp "$fx/title.mag" "$fx/not_zr7.zr7"
: >"$fx/zero.zr7"
# bytes after the end code of entry 1's stream: its size field grown by one and a byte put in.
python3 - "$fx/demo.zr7" "$fx/after_end.zr7" <<'EOF'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = 40  # entry 1
t = data[at]
size_at = at + (25 if t in (1, 3) else 41)
n = struct.unpack_from('<H', data, size_at)[0]
end = size_at + 2 + n
struct.pack_into('<H', data, size_at, n + 1)
data[end:end] = b'\x00'
open(sys.argv[2], 'wb').write(data)
EOF

containers=(demo fade pass300 late grey one big cut_header cut_fixed cut_data unknown_type bad_stream garbage_tail
  zero_tail big_cut big_unknown header_only_short empty not_zr7 zero after_end missing)

compared=0 differ=0
# run NAME ARGS...: the same command under each build, in a directory of its own with the same
# relative names, then every result compared. Inputs are copied in (repair changes its input).
run() {
  local name=$1
  shift
  for side in old new; do
    local dir="$work/$side/$name"
    mkdir -p "$dir/fx"
    # The inputs as links; a container to repair as a copy of its own.
    for input in "$fx"/*; do ln -s "$input" "$dir/fx/"; done
    if [ "$1" = repair ] && [ -e "$fx/${2#fx/}" ]; then rm "$dir/fx/${2#fx/}" && cp "$fx/${2#fx/}" "$dir/fx/"; fi
    local zr7=$old
    [ $side = new ] && zr7=$new
    (cd "$dir" && "$zr7" "$@" >stdout 2>stderr; echo $? >status)
  done
  local a="$work/old/$name" b="$work/new/$name"
  while IFS= read -r file; do
    compared=$((compared + 1))
    if ! cmp -s "$a/$file" "$b/$file"; then
      differ=$((differ + 1))
      echo "DIFFERS: $name: $file  (zr7 $*)"
    fi
  done < <(cd "$a" && find . -type f | sort)
  local only
  only=$(diff <(cd "$a" && find . -type f | sort) <(cd "$b" && find . -type f | sort))
  if [ -n "$only" ]; then
    differ=$((differ + 1))
    echo "DIFFERS: $name: files made: $only"
  fi
  rm -rf "$a" "$b"
}

for c in "${containers[@]}"; do
  z=fx/$c.zr7
  run "$c-list" list "$z"
  run "$c-listjson" list --json "$z"
  run "$c-check" check "$z"
  run "$c-render" render "$z" out.png
  run "$c-render-all" render "$z" --all frames
  run "$c-render-scale" render "$z" out.png --scale 2 --aspect
  for k in 1 2 3 5 7 12 13 1000 2000 2001; do run "$c-render-$k" render "$z" out.png --entry "$k"; done
  run "$c-render-pal6" render "$z" out.png --palette 6
  run "$c-render-pal1" render "$z" out.png --palette 1
  run "$c-render-pal5" render "$z" out.png --palette 5 --entry 3
  run "$c-render-mag" render "$z" out.png --mag fx/low.mag
  run "$c-render-all-entry" render "$z" --all frames --entry 4
  run "$c-repair" repair "$z"
  run "$c-thumb" thumbnail "$z" t.png
  run "$c-thumb256" thumbnail -s 256 "$z" t.png
  for ext in gif png webp; do
    run "$c-anim-$ext" animate "$z" "a.$ext"
    run "$c-anim-$ext-range" animate "$z" "a.$ext" --from 2 --to 9 --delay 250 --loop 3
  done
  run "$c-anim-gif-aspect" animate "$z" a.gif --aspect --scale 2 --delay 30
  run "$c-anim-png-to" animate "$z" a.png --to 4 --delay 20
  run "$c-anim-webp-from" animate "$z" a.webp --from 1000
  run "$c-anim-gif-pal5" animate "$z" a.gif --palette 5
  run "$c-anim-png-mag" animate "$z" a.png --mag fx/low.mag --to 12
  run "$c-thumb-pal5" thumbnail --palette 5 "$z" t.png
  run "$c-thumb-mag" thumbnail --mag fx/low.mag "$z" t.png
done
# Usage errors and their messages.
run usage-render render fx/demo.zr7
run usage-render-both render fx/demo.zr7 o.png --palette 6 --mag fx/low.mag
run usage-anim animate fx/demo.zr7 a.bmp
run usage-anim-order animate fx/demo.zr7 a.gif --from 5 --to 2
run usage-anim-past animate fx/demo.zr7 a.gif --from 20
run usage-anim-opt animate fx/demo.zr7 a.gif --speed 3
run usage-list list fx/demo.zr7 --xml
run usage-list-two list fx/demo.zr7 fx/fade.zr7
run usage-check check
run usage-repair repair --force
run usage-thumb thumbnail -s 0 fx/demo.zr7 t.png
run usage-thumb-over thumbnail fx/demo.zr7 fx/demo.zr7
run usage-thumb-neither thumbnail fx/pal.rgb t.png
# Options of thumbnail, mag and png2mag, well and badly given: missing, empty and bad values,
# "=value" forms, flags given a value, unknown options, words that look like options.
run thumb-opt-s-missing thumbnail fx/demo.zr7 t.png -s
run thumb-opt-s-word thumbnail -s big fx/demo.zr7 t.png
run thumb-opt-size thumbnail --size 64 fx/demo.zr7 t.png
run thumb-opt-size-eq thumbnail --size=64 fx/demo.zr7 t.png
run thumb-opt-s-eq thumbnail -s=64 fx/demo.zr7 t.png
run thumb-opt-pal-missing thumbnail fx/demo.zr7 t.png --palette
run thumb-opt-pal-zero thumbnail --palette 0 fx/demo.zr7 t.png
run thumb-opt-pal thumbnail --palette 6 fx/demo.zr7 t.png
run thumb-opt-pal-eq thumbnail --palette=6 fx/demo.zr7 t.png
run thumb-opt-pal-not thumbnail --palette 3 fx/demo.zr7 t.png
run thumb-opt-pal-mag thumbnail --palette 2 fx/title.mag t.png
run thumb-opt-mag-missing thumbnail fx/demo.zr7 t.png --mag
run thumb-opt-mag-empty thumbnail --mag "" fx/demo.zr7 t.png
run thumb-opt-mag thumbnail --mag fx/low.mag fx/demo.zr7 t.png
run thumb-opt-mag-eq thumbnail --mag=fx/low.mag fx/title.mag t.png
run thumb-opt-both thumbnail --palette 6 --mag fx/low.mag fx/demo.zr7 t.png
run thumb-opt-unknown thumbnail --shape fx/demo.zr7 t.png
run thumb-opt-one thumbnail fx/demo.zr7
run thumb-opt-png thumbnail fx/demo.zr7 t.gif
run mag-opt-none mag
run mag-opt-one mag fx/title.mag
run mag-opt-three mag fx/title.mag out.png more.png
run mag-opt-info-none mag --info
run mag-opt-info-two mag --info fx/title.mag fx/flat.mag
run mag-opt-info-crop mag --info --crop fx/title.mag
run mag-opt-info-o mag --info -o pics fx/title.mag
run mag-opt-info-eq mag --info=yes fx/title.mag
run mag-opt-info-pair mag --info "fx/low&high"
run mag-opt-crop-eq mag fx/title.mag out.png --crop=1
run mag-opt-o-missing mag fx/title.mag -o
run mag-opt-o-empty mag -o "" fx/title.mag
run mag-opt-o-eq mag -o=pics fx/title.mag
run mag-opt-o-none mag -o pics
run mag-opt-o-word mag -o --info fx/title.mag
run mag-opt-j-missing mag -o pics fx/title.mag -j
run mag-opt-j-empty mag -o pics -j "" fx/title.mag
run mag-opt-j-zero mag -o pics -j 0 fx/title.mag
run mag-opt-j-word mag -o pics -j two fx/title.mag
run mag-opt-j-big mag -o pics -j 257 fx/title.mag
run mag-opt-j mag -o pics -j 2 --partial --crop fx/title.mag fx/flat.mag
run mag-opt-j-alone mag -j 2 fx/title.mag out.png
run mag-opt-unknown mag --shape fx/title.mag out.png
run mag-opt-dash mag - out.png
run mag-opt-dashdash mag -- fx/title.mag out.png
run mag-opt-partial mag --partial --aspect fx/low.mag out.png
run help --help
run version --version
for c in list check repair render animate thumbnail mag png2mag; do run "help-$c" "$c" --help; done
# MAG files: decode, describe, batch, thumbnail, and back to MAG from the decoded PNGs.
for m in title title2 flat sprite low high; do
  run "mag-$m" mag "fx/$m.mag" out.png
  run "mag-$m-crop" mag "fx/$m.mag" out.png --crop --aspect
  run "mag-$m-info" mag --info "fx/$m.mag"
  run "thumb-$m" thumbnail "fx/$m.mag" t.png
  run "thumb-$m-64" thumbnail -s 64 "fx/$m.mag" t.png
done
run mag-pair mag "fx/low&high" out.png
run mag-batch mag -o pics fx/title.mag fx/flat.mag fx/sprite.mag
"$old" mag "$fx/title.mag" "$fx/title.png" >/dev/null
"$old" mag "$fx/sprite.mag" "$fx/sprite.png" --crop >/dev/null
run png2mag-title png2mag fx/title.png out.mag
run png2mag-sprite png2mag fx/sprite.png out.mag --at 8,16
run png2mag-colors png2mag fx/title.png out.mag --colors 8 --dither
run png2mag-opt-none png2mag
run png2mag-opt-one png2mag fx/title.png
run png2mag-opt-at-missing png2mag fx/title.png out.mag --at
run png2mag-opt-at-one png2mag --at 1 fx/title.png out.mag
run png2mag-opt-at-eq png2mag --at=8,16 fx/sprite.png out.mag
run png2mag-opt-at-empty png2mag --at= fx/title.png out.mag
run png2mag-opt-at-big png2mag --at 70000,0 fx/title.png out.mag
run png2mag-opt-at-off png2mag --at 700,0 fx/title.png out.mag
run png2mag-opt-at-word png2mag --at x,y fx/title.png out.mag
run png2mag-opt-atx png2mag --atx 1,2 fx/title.png out.mag
run png2mag-opt-colors-missing png2mag fx/title.png out.mag --colors
run png2mag-opt-colors-one png2mag --colors 1 fx/title.png out.mag
run png2mag-opt-colors-eq png2mag --colors=4 --dither fx/title.png out.mag
run png2mag-opt-colors-big png2mag --colors=17 fx/title.png out.mag
run png2mag-opt-colors-word png2mag --colors many fx/title.png out.mag
run png2mag-opt-dither-eq png2mag --dither=1 fx/title.png out.mag
run png2mag-opt-crop-eq png2mag --crop=yes fx/title.png out.mag
run png2mag-opt-unknown png2mag --shape fx/title.png out.mag
run png2mag-opt-dash png2mag - out.mag
run png2mag-opt-empty png2mag "" out.mag
run png2mag-opt-mag png2mag fx/title.mag out --crop
run png2mag-opt-over png2mag fx/title.png fx/title.png

echo "compared $compared outputs, $differ differ"
[ "$differ" = 0 ]
