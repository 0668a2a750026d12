#!/bin/bash
# Fills the corpus folder $1 with a few small JPEG pictures of every kind the decoder reads.
set -e
out="$1"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -v error -f lavfi -i testsrc2=size=40x24:rate=1 -frames:v 1 -pix_fmt rgb24 -c:v ppm -f image2 -y "$tmp/src.ppm"
n=0
for opts in "-sample 2x2" "-sample 2x1" "-sample 1x1" "-grayscale" "-sample 2x2 -restart 1B" \
            "-progressive" "-progressive -grayscale" "-optimize -sample 1x2" "-quality 20 -sample 2x2"; do
  cjpeg $opts -outfile "$out/seed_$n.jpg" "$tmp/src.ppm"
  n=$((n + 1))
done
ffmpeg -v error -f lavfi -i testsrc2=size=24x16:rate=1 -frames:v 1 -c:v ljpeg -pix_fmt bgr24 -f image2 -y "$out/seed_ljpeg.jpg"
