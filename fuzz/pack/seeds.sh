#!/bin/bash
# Seeds: Xvid's packed streams (B-VOPs behind their anchors, placeholders), made by ffmpeg,
# behind a selector byte for each of the two paths.
out="$1"
mkdir -p "$out"
for bf in 1 2; do
  [ -s "$out/packed$bf-0" ] && continue
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 8 -c:v libxvid -bf $bf -g 6 -q:v 8 \
    -f m4v "$out/stream$bf.m4v" || continue
  { printf '\x00'; cat "$out/stream$bf.m4v"; } > "$out/packed$bf-0"
  { printf '\x41'; cat "$out/stream$bf.m4v"; } > "$out/packed$bf-1"
  rm -f "$out/stream$bf.m4v"
done
exit 0
