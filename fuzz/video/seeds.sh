#!/bin/bash
# Seeds: a face record, an object record, a JPEG header of the largest kind, and H.264 frames in
# the recorder's payload layout (a key frame with SPS and PPS in its prefix, then delta frames),
# framed as the target reads them.
set -e
out="$1"
mkdir -p "$out"
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
[ -s "$out/face" ] || { printf '\x00'; le32 85; le32 40; le32 2; le32 2147483647; le32 1073741823; le32 1073741823; le32 2147483647; le32 3; printf 'abc'; le32 1; le32 2; le32 4; printf 'Ann\0'; } > "$out/face"
[ -s "$out/objects" ] || { printf '\x01'; le32 2; for i in 1 2; do le32 1073741823; le32 1073741823; le32 2147483647; le32 1073741823; le32 $i; le32 0; le32 0; done; } > "$out/objects"
# A JPEG frame header of 30000 x 30000 (its byte count is past 32 bits), as frame type 0.
[ -s "$out/huge-jpeg-header" ] || printf '\x03\x01\x0a\x15\xff\xc0\x00\x11\x08\x75\x30\x75\x30\x03\x01\x22\x00\x02\x11\x00\x03\x11\x00\xff\xd9' > "$out/huge-jpeg-header"
if [ ! -s "$out/h264" ]; then
    tmp=$(mktemp -d)
    ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 3 -pix_fmt yuv420p \
        -c:v libx264 -profile:v baseline -x264-params keyint=3 -f h264 "$tmp/s.h264"
    python3 - "$tmp/s.h264" "$out" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
nals = [p.lstrip(b'\x00') for p in data.split(b'\x00\x00\x01') if p.strip(b'\x00')]
units, current = [], []
for n in nals:
    t = n[0] & 0x1f
    if current and (t in (6, 7, 8, 9) or (t in (1, 5) and n[1] & 0x80)) and any(x[0] & 0x1f in (1, 5) for x in current):
        units.append(current)
        current = []
    current.append(n)
units.append(current)
def payload(unit, prefix):
    sets = [b'\x00\x00\x00\x01' + n for n in unit if n[0] & 0x1f in (7, 8)] if prefix else []
    rest = b''.join(b'\x00\x00\x00\x01' + n for n in unit if n[0] & 0x1f not in (7, 8))
    return struct.pack('<i', len(sets)) + b''.join(struct.pack('<i', len(s)) + s for s in sets) + rest
def frames(selector, typed):
    out = bytes([selector])
    for i, u in enumerate(units):
        p = payload(u, i == 0)
        flags = (0 if i == 0 else 1) if not typed else ((7 if i == 0 else 8) << 1)
        out += bytes([flags]) + struct.pack('<H', len(p)) + p
    return out
open(sys.argv[2] + '/h264', 'wb').write(frames(2, False))
open(sys.argv[2] + '/any-type', 'wb').write(frames(3, True))
PY
    rm -rf "$tmp"
fi
