#!/bin/bash
# Seeds: small x264 streams (intra-only baseline with several slices, baseline with P
# pictures, CAVLC B pictures with weights, high profile with CABAC and B pictures, 10-bit, 4:4:4 and
# 4:2:2 with CABAC, lossless 4:4:4, MBAFF with CABAC B and CAVLC P pictures), each behind a mode
# byte of 0, a hand-assembled slice-group stream behind modes 0 and 16 (four threads), and pictures of
# one-macroblock slices (progressive High and Constrained Baseline, and MBAFF of one pair) behind
# modes 0 and 16.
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
# MBAFF: pictures woven from two moments, so field pairs stand beside frame pairs.
make mbaff_cabac_b -vf tinterlace=mode=interleave_top -profile:v high -bf 2 -x264-params keyint=4:tff=1:qp=30
make mbaff_cavlc_p -vf tinterlace=mode=interleave_bottom -profile:v main -bf 0 -x264-params keyint=3:bff=1:cabac=0:qp=26
# Two pictures with two slice groups (dispersed map), assembled here because no encoder writes
# slice groups: every macroblock is I_PCM (the samples of macroblock a are all 64 + 9a) or skipped.
pcm() { head -c 384 /dev/zero | tr '\0' "\\$(printf '%03o' $((64 + $1 * 9)))"; }
slice_groups() {
    [ -s "$out/$1" ] && return 0
    {
    printf "$2"
    printf '\x00\x00\x00\x01\x67\x42\x00\x1e\xda\x11\xe4'
    printf '\x00\x00\x00\x01\x68\xc4\xb1\xe4'
    printf '\x00\x00\x00\x01\x65\x88\x84\xa0\xd0'
    pcm 0
    printf '\x0d\x00'
    pcm 2
    printf '\x0d\x00'
    pcm 5
    printf '\x0d\x00'
    pcm 7
    printf '\x0d\x00'
    pcm 8
    printf '\x0d\x00'
    pcm 10
    printf '\x80'
    printf '\x00\x00\x00\x01\x65\x42\x21\x28\x34'
    pcm 1
    printf '\x0d\x00'
    pcm 3
    printf '\x0d\x00'
    pcm 4
    printf '\x0d\x00'
    pcm 6
    printf '\x0d\x00'
    pcm 9
    printf '\x0d\x00'
    pcm 11
    printf '\x80'
    printf '\x00\x00\x00\x01\x41\x9a\x22\x90\x7c'
    pcm 2
    printf '\x41\xf0'
    pcm 7
    printf '\x41\xf0'
    pcm 10
    printf '\x80'
    printf '\x00\x00\x00\x01\x41\x46\x88\xa4\x1f'
    pcm 3
    printf '\x41\xf0'
    pcm 6
    printf '\x41\xf0'
    pcm 11
    printf '\x80'
    } > "$out/$1"
}
slice_groups slice_groups '\x00'
slice_groups slice_groups_threads '\x10'
# Pictures of 24 one-macroblock slices on four threads (mode 16): the threads take each picture
# while its later slices still arrive.
ffmpeg_seed "$out" tiny_slices 96x64 25 h264 -c:v libx264 -profile:v high -bf 2 -x264-params keyint=4:slice-max-mbs=1:qp=30
[ -s "$out/tiny_slices_threads" ] || { printf '\x10'; tail -c +2 "$out/tiny_slices"; } > "$out/tiny_slices_threads"
# The same with MBAFF frames of slices of one macroblock pair, decoded in rows of pairs.
ffmpeg_seed "$out" mbaff_tiny_slices 96x64 25 h264 -c:v libx264 -vf tinterlace=mode=interleave_top -profile:v high -bf 2 -x264-params keyint=4:tff=1:slice-max-mbs=2:qp=30
[ -s "$out/mbaff_tiny_slices_threads" ] || { printf '\x10'; tail -c +2 "$out/mbaff_tiny_slices"; } > "$out/mbaff_tiny_slices_threads"
# Constrained Baseline pictures of one-macroblock slices, taken while their slices arrive too.
ffmpeg_seed "$out" cb_tiny_slices 96x64 25 h264 -c:v libx264 -profile:v baseline -x264-params keyint=4:slice-max-mbs=1:qp=30
[ -s "$out/cb_tiny_slices_threads" ] || { printf '\x10'; tail -c +2 "$out/cb_tiny_slices"; } > "$out/cb_tiny_slices_threads"
