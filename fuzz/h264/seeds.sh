#!/bin/bash
# Seeds: small x264 streams (intra-only baseline with several slices, baseline with P
# pictures, CAVLC B pictures with weights, high profile with CABAC and B pictures, 10-bit, 4:4:4 and
# 4:2:2 with CABAC, lossless 4:4:4), each
# behind a mode byte of 0.
set -e
out="$1"
mkdir -p "$out"
source "$(dirname "$0")/../support/ffmpeg_seed.sh"
make() { ffmpeg_seed "$out" "$1" 64x48 25 h264 -c:v libx264 "${@:2}"; }
make intra_slices -profile:v baseline -bf 0 -x264-params keyint=1:slices=2:qp=30
make intra_pcm_like -profile:v baseline -bf 0 -x264-params keyint=1:qp=2:no-deblock=1
make baseline_p -profile:v baseline -bf 0 -x264-params keyint=3:qp=28
make high_b -profile:v high -bf 2 -x264-params keyint=4:qp=30
make main_b_cavlc -profile:v main -bf 2 -x264-params keyint=4:cabac=0:weightb=1:weightp=2:direct=auto:qp=28
make high10_p -profile:v high10 -pix_fmt yuv420p10le -bf 0 -x264-params keyint=3:cabac=0:qp=26
make yuv444_cabac_b -pix_fmt yuv444p -profile:v high444 -bf 2 -x264-params keyint=4:qp=28
make yuv444_cavlc_lossless -pix_fmt yuv444p -profile:v high444 -bf 0 -x264-params keyint=3:cabac=0:qp=0
make yuv422_cabac_b -pix_fmt yuv422p -profile:v high422 -bf 2 -x264-params keyint=4:qp=28
