#!/bin/bash
# Seeds: small recordings as the writer lays them out, framed (version 2), bare (version 1),
# header-less, one whose times go back, and one with a damaged entry.
# Input layout: uint32 index length, index, data.
set -e
out="$1"
mkdir -p "$out"
python3 - "$out" <<'PY'
import os, struct, sys
out = sys.argv[1]

def recording(version, payloads, headed=True, times=None):
    index = b'LUMO' + struct.pack('<i', version) if headed else b''
    data = b'LUMO' + struct.pack('<i', version)
    for i, p in enumerate(payloads):
        t = times[i] if times else 45292.0 + i * 40 / 86400000
        index += struct.pack('<dqi', t, len(data), len(p))
        data += struct.pack('<di', t, len(p)) + p
    return struct.pack('<I', len(index)) + index + data

def framed(ftype, flags, t, body):
    return struct.pack('<hHd', ftype, flags, t) + body

seeds = {
    'v2': recording(2, [framed(7, 8, 45292.0, b'\0\0\0\1\x65' + bytes(range(40))),
                        framed(8, 0x21, 45292.1, b'\0\0\0\1\x41' + bytes(20)),
                        framed(3, 0x10, 45292.2, b'')]),
    'v1': recording(1, [b'\xff\xd8\xff\xd9', b'\xff\xd8' + bytes(30) + b'\xff\xd9']),
    'headerless': recording(1, [b'abc', b'defg', b'h'], headed=False),
    'equal-times': recording(1, [b'a', b'b', b'c', b'd'], times=[45292.0, 45292.0, 45292.5, 45292.5]),
    'short-frame': recording(2, [b'\x07\x00', framed(0, 0, 0, b'x')]),
    'times-going-back': recording(1, [b'a', b'b', b'c'], times=[45292.0, 45292.5, 45292.25]),
}
bad = bytearray(seeds['v2'])
struct.pack_into('<i', bad, 4 + 8 + 16, -5)      # first entry: negative size
seeds['negative-size'] = bytes(bad)
for name, blob in seeds.items():
    path = os.path.join(out, name)
    if not os.path.exists(path):
        open(path, 'wb').write(blob)
PY
