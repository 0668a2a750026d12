#!/bin/bash
# A few small settings files as the starting corpus of the INI reader fuzzer.
set -e
out=$1
mkdir -p "$out"
printf '[Camera\\1]\r\nName=Front door\r\nWidth=640\r\nMask=0a,ff,00\r\nPrice=12.3456\r\n\r\n' > "$out/basic.ini"
printf '[A]\nv=1\n[A\\B]\nv=2\n[A\\B\\C]\n; comment\nv=3\n' > "$out/keys.ini"
printf 'lead=1\n[S]\nStamp=2024-02-29 13:05:07.250\nAt=13:05\nDay=1899-12-29\nList="x y",z\n' > "$out/dates.ini"
printf '[S]\nHex=zz\nWide=1ff,10\nBig=1e30\nCtl=\002\n=nameless\n[]\n[ x ]\n' > "$out/odd.ini"
