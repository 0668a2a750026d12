#include "tools/pack/StreamStart.h"

namespace Lumo::Pack {
namespace {

size_t LeadingZeros(TByteSpan d)
{
    size_t n = 0;
    while (n < d.size() && d[n] == 0)
        ++n;
    return n;
}

// The start code that opens the data and the one after it, each by the place of its value
// byte (after 00 00 01): what comes after the first tells streams apart whose codes share a
// value.
struct TOpening {
    size_t code = 0;
    std::optional<size_t> next;
};

std::optional<TOpening> OpeningOf(TByteSpan d)
{
    const size_t zeros = LeadingZeros(d);
    if (zeros < 2 || zeros + 1 >= d.size() || d[zeros] != 1)
        return std::nullopt;
    TOpening o;
    o.code = zeros + 1;
    for (size_t i = o.code + 1; i + 3 < d.size(); ++i) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            o.next = i + 3;
            break;
        }
    }
    return o;
}

// The bytes between the first code's value and the next start code (or the end), zeros
// before the next start code's own left out.
size_t BytesBetween(TByteSpan d, const TOpening& o)
{
    size_t end = o.next ? *o.next - 3 : d.size();
    while (end > o.code + 1 && d[end - 1] == 0)
        --end;
    return end - (o.code + 1);
}

// An MPEG-4 video object holds nothing of its own: its layer's start code follows at once,
// or an H.263 picture (the short header).
bool VideoObjectFirst(TByteSpan d, const TOpening& o)
{
    size_t p = o.code + 1;
    while (p < d.size() && d[p] == 0)
        ++p;
    if (p >= o.code + 3 && p < d.size() && (d[p] & 0xFC) == 0x80)
        return true;
    if (o.next)
        return BytesBetween(d, o) == 0 && d[*o.next] >= 0x20 && d[*o.next] <= 0x2F;
    return p == d.size();
}

// An MPEG-4 group of VOPs header holds 20 bits and stuffing: three bytes, then the next start
// code (or the end). An MPEG-2 sequence header, with the same code, holds at least eight, the
// fourth never zero (no aspect ratio code is).
bool GroupOfVopsFirst(TByteSpan d)
{
    size_t next = LeadingZeros(d) + 5;
    if (d.size() == next)
        return true;
    const size_t from = next;
    while (next < d.size() && d[next] == 0)
        ++next;
    return next - from >= 2 && next < d.size() && d[next] == 1;
}

bool IsH264NalHeader(uint8_t header)
{
    const int type = header & 0x1F;
    return (header & 0x80) == 0 && type >= 1 && type <= 23;
}

// What a start code (by the place of its 00 00 01) is to a stream that begins inside a
// picture: the next picture's first, a part of the picture (its slices, user data), or
// something no picture of the codec holds.
enum class TRole { Opens, Inside, Foreign };

// An H.264 NAL unit header as a stream holds it: the units others refer to (IDR slices,
// parameter sets) are marked as such, the ones nothing refers to not.
bool PlausibleH264Header(uint8_t header)
{
    const int type = header & 0x1F;
    const bool referred = (header & 0x60) != 0;
    if (!IsH264NalHeader(header))
        return false;
    if (type == 5 || type == 7 || type == 8)
        return referred;
    if (type == 6 || (type >= 9 && type <= 12))
        return !referred;
    return true;
}

TRole RoleOf(TCodec codec, TByteSpan d, size_t at)
{
    if (at + 3 >= d.size())
        return TRole::Inside;   // a start code the data ends in
    const uint8_t value = d[at + 3];
    switch (codec) {
    case TCodec::H264: {
        if (!PlausibleH264Header(value))
            return TRole::Foreign;
        const int type = value & 0x1F;
        if (type == 1 || type == 5)   // first_mb_in_slice 0 (a single 1 bit): a picture's first slice
            return at + 4 < d.size() && (d[at + 4] & 0x80) ? TRole::Opens : TRole::Inside;
        if (type >= 6 && type <= 9)
            return TRole::Opens;
        return type >= 10 && type <= 12 ? TRole::Inside : TRole::Foreign;
    }
    case TCodec::Mpeg2:
        if (value == 0xB3 || value == 0xB8 || value == 0x00)
            return TRole::Opens;
        return (value >= 0x01 && value <= 0xAF) || value == 0xB2 || value == 0xB5 || value == 0xB7 ? TRole::Inside
                                                                                                    : TRole::Foreign;
    case TCodec::Mpeg4:
        if (value <= 0x2F || value == 0xB0 || value == 0xB3 || value == 0xB5 || value == 0xB6)
            return TRole::Opens;
        return value == 0xB1 || value == 0xB2 ? TRole::Inside : TRole::Foreign;
    default: return TRole::Foreign;
    }
}

// A picture begins with the zero bytes of its start code.
size_t WithZerosBefore(TByteSpan d, size_t at)
{
    while (at > 0 && d[at - 1] == 0)
        --at;
    return at;
}

std::optional<size_t> StartCodeStreamStart(TCodec codec, TByteSpan d)
{
    // As it begins: H.264 takes any slice first, but one after a picture's first is inside it.
    if (BeginsAsStream(codec, d) && RoleOf(codec, d, LeadingZeros(d) - 2) != TRole::Inside)
        return 0;
    for (size_t at = 0; at + 3 <= d.size(); ++at) {
        if (!(d[at] == 0 && d[at + 1] == 0 && d[at + 2] == 1))
            continue;
        const TRole role = RoleOf(codec, d, at);
        if (role == TRole::Foreign)
            return std::nullopt;
        if (role == TRole::Opens) {
            const size_t from = WithZerosBefore(d, at);
            return BeginsAsStream(codec, d.subspan(from)) ? std::optional(from) : std::nullopt;
        }
        at += 2;
    }
    return std::nullopt;
}

std::optional<size_t> H263StreamStart(TByteSpan d)
{
    for (size_t at = 0; at + 3 <= d.size(); ++at) {
        if (d[at] != 0 || d[at + 1] != 0)
            continue;
        if ((d[at + 2] & 0xFC) == 0x80)
            return WithZerosBefore(d, at);
        if (d[at + 2] == 1)
            return std::nullopt;   // a start code, which no H.263 picture holds
    }
    return std::nullopt;
}

// Markers from the SOI at `at` up to the scan, each segment whole, a frame header among them.
bool JpegHeaderAt(TByteSpan d, size_t at)
{
    size_t p = at + 2;
    bool frame = false;
    while (p + 3 < d.size()) {
        if (d[p] != 0xFF)
            return false;
        const uint8_t marker = d[p + 1];
        if (marker == 0xFF) {   // fill
            ++p;
            continue;
        }
        if (marker == 0xDA)
            return frame;
        if (marker < 0xC0 || (marker >= 0xD0 && marker <= 0xD9))
            return false;
        const size_t length = (size_t{d[p + 2]} << 8) | d[p + 3];
        if (length < 2 || length > d.size() - p - 2)
            return false;
        if (marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            frame = true;
        p += 2 + length;
    }
    return false;
}

std::optional<size_t> JpegStreamStart(TByteSpan d)
{
    for (size_t at = 0; at + 2 < d.size(); ++at)
        if (d[at] == 0xFF && d[at + 1] == 0xD8 && JpegHeaderAt(d, at))
            return at;
    return std::nullopt;
}

}  // namespace

bool BeginsAsStream(TCodec codec, TByteSpan d)
{
    if (codec == TCodec::Raw)
        return true;
    if (codec == TCodec::Jpeg)
        return d.size() >= 2 && d[0] == 0xFF && d[1] == 0xD8;
    if (codec == TCodec::H263) {
        const size_t zeros = LeadingZeros(d);
        return zeros >= 2 && zeros < d.size() && (d[zeros] & 0xFC) == 0x80;
    }
    const auto o = OpeningOf(d);
    if (!o)
        return false;
    const uint8_t code = d[o->code];
    const bool last = !o->next;   // no start code after it
    const int next = last ? -1 : d[*o->next];
    switch (codec) {
    case TCodec::H264: {
        // The next unit is a NAL unit too, and only the end of a sequence or stream is empty
        // (an MPEG-4 object is, before its layer).
        const int type = code & 0x1F;
        return IsH264NalHeader(code) && (last || (next & 0x80) == 0) &&
               (last || BytesBetween(d, *o) > 0 || type == 10 || type == 11);
    }
    case TCodec::Mpeg4:
        if (code == 0xB0 || code == 0xB5 || code == 0xB6)
            return true;
        if (code == 0xB3)
            return GroupOfVopsFirst(d);
        if (code <= 0x1F)
            return VideoObjectFirst(d, *o);
        // A layer's header, then a VOP, a group of VOPs or user data.
        return code <= 0x2F && (last || (next & 0xF0) == 0xB0);
    case TCodec::Mpeg2:
        if (code == 0xB3)
            return !GroupOfVopsFirst(d);
        // A group of pictures (a stream cut there) before its first picture or user data.
        if (code == 0xB8)
            return last || next == 0x00 || next == 0xB2 || next == 0xB5;
        // A picture (a stream cut there): a header of at least four bytes with a coding type
        // (I, P, B or D), then its extension, user data or its first slice. An MPEG-4 object,
        // with the same code, has its layer's code at once.
        if (code != 0x00 || o->code + 2 >= d.size())
            return false;
        if (const int type = (d[o->code + 2] >> 3) & 7; type == 0 || type > 4)
            return false;
        return last || (BytesBetween(d, *o) >= 4 && ((next >= 0x01 && next <= 0xAF) || next == 0xB2 || next == 0xB5));
    default: return false;
    }
}

std::optional<size_t> FirstWholePicture(TCodec codec, TByteSpan d)
{
    if (codec == TCodec::Raw)
        return 0;
    std::optional<size_t> start;
    if (codec == TCodec::Jpeg)
        start = BeginsAsStream(codec, d) ? std::optional<size_t>(0) : JpegStreamStart(d);
    else if (codec == TCodec::H263)
        start = H263StreamStart(d);
    else
        start = StartCodeStreamStart(codec, d);
    // What is cut off is the rest of one picture: the stream follows it.
    if (start && *start > 0 && *start >= d.size() - *start)
        return std::nullopt;
    return start;
}

}  // namespace Lumo::Pack
