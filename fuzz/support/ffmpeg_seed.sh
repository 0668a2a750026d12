# Sourced by the decoder seed scripts.
# ffmpeg_seed OUT NAME SIZE RATE FORMAT [ffmpeg encoder options...]
# Makes OUT/NAME once: four pictures of ffmpeg's moving test pattern at SIZE and RATE, encoded
# into the raw FORMAT with the given options, behind a mode byte of 0.
ffmpeg_seed() {
    local out="$1" name="$2" size="$3" rate="$4" format="$5"
    shift 5
    [ -s "$out/$name" ] && return 0
    local tmp
    tmp=$(mktemp)
    ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=$size:rate=$rate" -frames:v 4 "$@" -f "$format" "$tmp"
    { printf '\x00'; cat "$tmp"; } > "$out/$name"
    rm -f "$tmp"
}
