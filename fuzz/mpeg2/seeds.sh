#!/bin/bash
# Seeds: small MPEG-2 (4:2:0 with B pictures, 4:2:2 interlaced with field DCT and the
# alternative intra table) and MPEG-1 streams, each behind a mode byte of 0.
set -e
out="$1"
mkdir -p "$out"
source "$(dirname "$0")/../support/ffmpeg_seed.sh"
make() { ffmpeg_seed "$out" "$1" 64x48 25 rawvideo "${@:2}"; }
make mpeg2_420 -pix_fmt yuv420p -c:v mpeg2video -g 4 -bf 1 -q:v 6
make mpeg2_422 -pix_fmt yuv422p -c:v mpeg2video -g 2 -bf 0 -q:v 6 -flags +ildct+ilme -intra_vlc 1 -alternate_scan 1
make mpeg1 -pix_fmt yuv420p -c:v mpeg1video -g 4 -bf 1 -q:v 6
