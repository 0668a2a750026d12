#!/bin/bash
# Small MPEG-4 streams with the tools the decoder supports, made by ffmpeg as fuzzing seeds;
# and hand-made ones kept beside this script for what no encoder makes (a static sprite with
# three warping points and brightness change, overlapped compensation with non-zero vectors).
out="$1"
mkdir -p "$out"
here="$(dirname "$0")"
make() {
  local name="$1"; shift
  [ -s "$out/$name.m4v" ] && return
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 4 "$@" -f m4v "$out/$name.m4v"
}
make plain -c:v mpeg4 -g 3 -q:v 8
make bframes -c:v mpeg4 -g 4 -bf 1 -q:v 8
make asp -c:v mpeg4 -g 4 -bf 1 -flags +mv4+qpel -mpeg_quant 1 -q:v 8
make interlaced -c:v mpeg4 -g 4 -flags +ildct+ilme -q:v 8
make partitioned -c:v mpeg4 -g 4 -data_partitioning 1 -ps 100 -q:v 8
make packets -c:v mpeg4 -g 4 -ps 100 -q:v 8
make gmc -c:v libxvid -gmc 1 -g 4 -q:v 8
if [ ! -s "$out/short.263" ]; then
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=128x96:rate=25 -frames:v 3 -c:v h263 -q:v 8 -f h263 "$out/short.263"
fi
cp -n "$here"/seeds/* "$out"/
exit 0
