#include "tools/pack/InputCheck.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "tools/pack/ContainerVideo.h"

namespace Lumo::Pack {
namespace {

using Bytes = std::vector<uint8_t>;

bool HasAt(const Bytes& d, size_t at, const char* text)
{
    const size_t n = std::strlen(text);
    return d.size() >= at + n && std::memcmp(d.data() + at, text, n) == 0;
}

size_t LeadingZeros(const Bytes& d)
{
    size_t n = 0;
    while (n < d.size() && d[n] == 0)
        ++n;
    return n;
}

// The byte after a start code 00 00 01 that opens the data, after any zero bytes.
std::optional<uint8_t> FirstStartCodeValue(const Bytes& d)
{
    const size_t zeros = LeadingZeros(d);
    if (zeros < 2 || zeros + 1 >= d.size() || d[zeros] != 1)
        return std::nullopt;
    return d[zeros + 1];
}

// The start code that opens the data and the one after it, each by the place of its value
// byte (after 00 00 01): what comes after the first tells streams apart whose codes share a
// value.
struct TOpening {
    size_t code = 0;
    std::optional<size_t> next;
};

std::optional<TOpening> OpeningOf(const Bytes& d)
{
    if (!FirstStartCodeValue(d))
        return std::nullopt;
    TOpening o;
    o.code = LeadingZeros(d) + 1;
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
size_t BytesBetween(const Bytes& d, const TOpening& o)
{
    size_t end = o.next ? *o.next - 3 : d.size();
    while (end > o.code + 1 && d[end - 1] == 0)
        --end;
    return end - (o.code + 1);
}

// An MPEG-4 video object holds nothing of its own: its layer's start code follows at once,
// or an H.263 picture (the short header).
bool VideoObjectFirst(const Bytes& d, const TOpening& o)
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
bool GroupOfVopsFirst(const Bytes& d)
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

// Printable ASCII, white space and UTF-8 sequences, over the first few kilobytes.
bool LooksLikeText(const Bytes& d)
{
    const size_t n = std::min<size_t>(d.size(), 4096);
    size_t i = 0;
    while (i < n) {
        const uint8_t c = d[i];
        if (c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c < 0x7F)) {
            ++i;
            continue;
        }
        const int more = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (more < 0)
            return false;
        for (int k = 1; k <= more; ++k)
            if (i + k < n && (d[i + k] & 0xC0) != 0x80)
                return false;
        i += static_cast<size_t>(more) + 1;
    }
    return n > 0;
}

// A container file, in words; empty when the data is none we know.
std::string ContainerName(const Bytes& d)
{
    if (HasAt(d, 4, "ftyp")) {
        if (HasAt(d, 8, "qt  "))
            return "a QuickTime (MOV) file";
        if (HasAt(d, 8, "3gp") || HasAt(d, 8, "3g2"))
            return "a 3GP file";
        return "an MP4 file";
    }
    // QuickTime files older than the file type box begin with one of these.
    for (const char* box : {"moov", "mdat", "wide", "free", "skip", "pnot"})
        if (HasAt(d, 4, box))
            return "a QuickTime (MOV) file";
    if (HasAt(d, 0, "\x1A\x45\xDF\xA3")) {
        const size_t head = std::min<size_t>(d.size(), 64);
        const Bytes start(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(head));
        return std::search(start.begin(), start.end(), std::begin("webm"), std::end("webm") - 1) != start.end()
                   ? "a WebM file"
                   : "a Matroska (MKV) file";
    }
    if (HasAt(d, 0, "RIFF") && HasAt(d, 8, "AVI "))
        return "an AVI file";
    // Transport stream packets of 188 bytes, or of 192 with a time stamp before each (M2TS).
    for (const size_t skip : {size_t{0}, size_t{4}}) {
        const size_t packet = 188 + skip;
        if (d.size() > skip + packet && d[skip] == 0x47 && d[skip + packet] == 0x47)
            return "an MPEG transport stream";
    }
    if (FirstStartCodeValue(d) == 0xBA)
        return "an MPEG program stream";
    if (HasAt(d, 0, "FLV\x01"))
        return "an FLV file";
    if (HasAt(d, 0, "OggS"))
        return "an Ogg file";
    if (HasAt(d, 0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11"))
        return "an ASF (WMV) file";
    return {};
}

struct TCodecWords {
    TCodec codec;
    const char* option;   // for -c
    const char* stream;   // what the codec's input is
    const char* begins;   // what that begins with
    const char* format;   // ffmpeg's muxer for the stream, and the extension lumo-pack knows
    const char* extension;
    const char* filter;   // ffmpeg's bitstream filter that makes the stream whole, if any
    const char* video;    // the codec in words, as a container's video
};

constexpr TCodecWords kWords[] = {
    {TCodec::H264, "h264", "an H.264 elementary stream", "a start code (00 00 01) and a NAL unit header", "h264",
     "h264", "h264_mp4toannexb", "H.264"},
    {TCodec::Mpeg4, "mpeg4", "an MPEG-4 Part 2 elementary stream",
     "a start code (00 00 01) and B0, B5, B3, B6 or 00 to 2F", "m4v", "m4v", "dump_extra", "MPEG-4 Part 2"},
    {TCodec::Mpeg2, "mpeg2", "an MPEG-2 elementary stream",
     "a sequence header (00 00 01 B3), a group of pictures (B8) or a picture (00)", "mpeg2video", "m2v", nullptr,
     "MPEG-2"},
    {TCodec::H263, "h263", "an H.263 elementary stream", "a picture start code (00 00 80 to 00 00 83)", "h263", "h263",
     nullptr, "H.263"},
    {TCodec::Jpeg, "jpeg", "a JPEG picture or MJPEG stream", "FF D8", "mjpeg", "mjpeg", nullptr, "MJPEG"},
};

const TCodecWords& WordsFor(TCodec codec)
{
    for (const auto& w : kWords)
        if (w.codec == codec)
            return w;
    return kWords[0];
}

// A name as a shell takes it.
std::string ShellWord(const std::string& s)
{
    const bool plain = !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
        return std::isalnum(c) || std::strchr("._/-+,=:@%", c);
    });
    if (plain)
        return s;
    std::string quoted = "'";
    for (char c : s)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The name of a stream ffmpeg writes from `name`: in the current folder, under the input's
// own name with the stream's extension.
std::string OutputName(const std::string& name, const TCodecWords& w)
{
    const std::filesystem::path input(name);
    std::string output = input.stem().string() + "." + w.extension;
    if (output == input.filename().string())
        output = input.stem().string() + "-video." + w.extension;
    return ShellWord(output);
}

// The ffmpeg command that takes a container's video out as the codec's elementary stream.
std::string ExtractCommand(const std::string& name, const TCodecWords& w, int ordinal = 0)
{
    std::string command = "ffmpeg -i " + ShellWord(name) + " -map 0:v:" + std::to_string(ordinal) + " -c:v copy";
    if (w.filter)
        command += std::string(" -bsf:v ") + w.filter;
    return command + " -f " + w.format + " " + OutputName(name, w);
}

// The ffmpeg command that encodes a container's video as H.264, for a video no codec here takes.
std::string EncodeCommand(const std::string& name, int ordinal)
{
    return "ffmpeg -i " + ShellWord(name) + " -map 0:v:" + std::to_string(ordinal) +
           " -c:v libx264 -pix_fmt yuv420p -f h264 " + OutputName(name, WordsFor(TCodec::H264));
}

// What to do with a container: take its video out, or encode it again when no codec here
// takes it; the -c for the result where it is not the one given.
std::string ContainerAdvice(const std::string& name, std::optional<TCodec> given)
{
    const auto video = ContainerVideoOf(name);
    if (!video)
        return ", and no video could be read from it";
    if (!video->hasVideo)
        return ", and it holds no video";
    const TCodec packed = video->codec.value_or(TCodec::H264);
    const TCodecWords& w = WordsFor(packed);
    const std::string then =
        given == packed ? "" : std::string(" and pack that with -c ") + (packed == TCodec::Jpeg ? "mjpeg" : w.option);
    if (!video->codec)
        return ": its " + video->name + " video is none lumo-pack packs; encode it as H.264 with " +
               EncodeCommand(name, video->ordinal) + then;
    return ": take its " + std::string(w.video) + " video out with " + ExtractCommand(name, w, video->ordinal) + then;
}

// Another codec's stream that the data begins as. H.264 goes before MPEG-4, whose object and
// layer codes overlap NAL unit headers: an H.264 stream may well open with an access unit
// delimiter (09) or SEI (06), an MPEG-4 stream seldom with an object or layer other than 0.
std::optional<TCodec> OtherStream(std::optional<TCodec> refused, const Bytes& d)
{
    for (const TCodec c : {TCodec::Jpeg, TCodec::Mpeg2, TCodec::H264, TCodec::Mpeg4, TCodec::H263})
        if (c != refused && BeginsAsStream(c, d))
            return c;
    return std::nullopt;
}

}  // namespace

bool BeginsAsStream(TCodec codec, const Bytes& d)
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

std::optional<std::string> RefusalOfInput(const std::string& name, std::optional<TCodec> codec, const Bytes& d)
{
    if (codec && BeginsAsStream(*codec, d))
        return std::nullopt;
    const TCodecWords& w = WordsFor(codec.value_or(TCodec::H264));
    const std::string notStream = codec ? std::string(w.stream) : std::string("an elementary stream");
    if (d.empty())
        return name + " is empty, not " + notStream;
    if (const std::string container = ContainerName(d); !container.empty())
        return name + " is " + container + ", not " + notStream + ContainerAdvice(name, codec);
    if (!codec)
        return LooksLikeText(d) ? std::optional(name + " is a text file, not " + notStream) : std::nullopt;
    if (const auto other = OtherStream(codec, d)) {
        const TCodecWords& o = WordsFor(*other);
        const bool several = *other == TCodec::Jpeg && SplitJpegStream(d).size() > 1;
        const std::string what = several ? "an MJPEG stream" : *other == TCodec::Jpeg ? "a JPEG picture" : o.stream;
        return name + " is " + what + ", not " + notStream + ": pack it with -c " + (several ? "mjpeg" : o.option);
    }
    if (LooksLikeText(d))
        return name + " is a text file, not " + notStream;
    return name + " is not " + notStream + ", which begins with " + w.begins +
           ": if it is a video file, take its video out with " + ExtractCommand(name, w);
}

}  // namespace Lumo::Pack
