#!/bin/bash
# Seeds: small H.263 streams (baseline with GOB headers, advanced prediction, and H.263+
# with unrestricted vectors, deblocking and slices, and with slice structure), each behind a
# mode byte of 0; and the hand-made PB, improved PB, B, EI and EP pictures, a B picture whose
# later reference has another size, and a reduced-resolution update picture after a size
# change, kept beside this script (no encoder makes them).
set -e
out="$1"
mkdir -p "$out"
here="$(dirname "$0")"
source "$here/../support/ffmpeg_seed.sh"
make() { ffmpeg_seed "$out" "$1" 128x96 30000/1001 h263 "${@:2}"; }
make baseline -c:v h263 -g 3 -q:v 8 -ps 100
make obmc -c:v h263 -g 3 -q:v 8 -obmc 1 -flags +mv4
make plus -c:v h263p -g 3 -q:v 8 -umv 1 -flags +loop+mv4 -ps 100
make slices -c:v h263p -g 3 -q:v 8 -structured_slices 1 -ps 60
cp -n "$here"/seeds/* "$out"/
