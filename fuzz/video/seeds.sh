#!/bin/bash
# Seeds: a face record, an object record and H.264 key/delta payloads in the recorder's layout.
set -e
out="$1"
mkdir -p "$out"
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
[ -s "$out/face" ] || { printf '\x00'; le32 85; le32 40; le32 2; le32 2147483647; le32 1073741823; le32 1073741823; le32 2147483647; le32 3; printf 'abc'; le32 1; le32 2; le32 4; printf 'Ann\0'; } > "$out/face"
[ -s "$out/objects" ] || { printf '\x01'; le32 2; for i in 1 2; do le32 1073741823; le32 1073741823; le32 2147483647; le32 1073741823; le32 $i; le32 0; le32 0; done; } > "$out/objects"
if [ ! -s "$out/h264-key" ]; then
    tmp=$(mktemp -d)
    ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 2 -pix_fmt yuv420p \
        -c:v libx264 -profile:v baseline -x264-params keyint=1 -f h264 "$tmp/s.h264"
    # Key payload: n = 0 then the whole stream (SPS, PPS and slices behind start codes), and one
    # with the SPS and PPS in the prefix.
    { printf '\x02'; le32 0; cat "$tmp/s.h264"; } > "$out/h264-bare"
    python3 - "$tmp/s.h264" "$out/h264-key" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
parts = [p for p in data.split(b'\x00\x00\x00\x01') if p]
sets = [b'\x00\x00\x00\x01' + p for p in parts if p[0] & 0x1f in (7, 8)]
rest = b''.join(b'\x00\x00\x00\x01' + p for p in parts if p[0] & 0x1f not in (7, 8))
out = b'\x02' + struct.pack('<i', len(sets)) + b''.join(struct.pack('<i', len(s)) + s for s in sets) + rest
open(sys.argv[2], 'wb').write(out)
PY
    rm -rf "$tmp"
fi
