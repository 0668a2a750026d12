#include "tools/pack/InputCheck.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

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

bool IsMpeg4StartCode(uint8_t code)
{
    return code <= 0x2F || code == 0xB0 || code == 0xB5 || code == 0xB6;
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
};

constexpr TCodecWords kWords[] = {
    {TCodec::H264, "h264", "an H.264 elementary stream", "a start code (00 00 01) and a NAL unit header", "h264",
     "h264", "h264_mp4toannexb"},
    {TCodec::Mpeg4, "mpeg4", "an MPEG-4 Part 2 elementary stream",
     "a start code (00 00 01) and B0, B5, B3, B6 or 00 to 2F", "m4v", "m4v", "dump_extra"},
    {TCodec::Mpeg2, "mpeg2", "an MPEG-2 elementary stream", "a sequence header (00 00 01 B3)", "mpeg2video", "m2v",
     nullptr},
    {TCodec::H263, "h263", "an H.263 elementary stream", "a picture start code (00 00 80 to 00 00 83)", "h263", "h263",
     nullptr},
    {TCodec::Jpeg, "jpeg", "a JPEG picture or MJPEG stream", "FF D8", "mjpeg", "mjpeg", nullptr},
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

// The ffmpeg command that takes a container's video out as the codec's elementary stream,
// written in the current folder under the input's own name.
std::string ExtractCommand(const std::string& name, const TCodecWords& w)
{
    const std::filesystem::path input(name);
    std::string output = input.stem().string() + "." + w.extension;
    if (output == input.filename().string())
        output = input.stem().string() + "-video." + w.extension;
    std::string command = "ffmpeg -i " + ShellWord(name) + " -map 0:v:0 -c:v copy";
    if (w.filter)
        command += std::string(" -bsf:v ") + w.filter;
    return command + " -f " + w.format + " " + ShellWord(output);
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
    switch (codec) {
    case TCodec::Raw: return true;
    case TCodec::Jpeg: return d.size() >= 2 && d[0] == 0xFF && d[1] == 0xD8;
    case TCodec::H264: {
        const size_t zeros = LeadingZeros(d);
        return FirstStartCodeValue(d) && IsH264NalHeader(d[zeros + 1]);
    }
    case TCodec::Mpeg4: {
        const auto code = FirstStartCodeValue(d);
        return code && (IsMpeg4StartCode(*code) || (*code == 0xB3 && GroupOfVopsFirst(d)));
    }
    case TCodec::Mpeg2: return FirstStartCodeValue(d) == 0xB3 && !GroupOfVopsFirst(d);
    case TCodec::H263: {
        const size_t zeros = LeadingZeros(d);
        return zeros >= 2 && zeros < d.size() && (d[zeros] & 0xFC) == 0x80;
    }
    }
    return false;
}

std::optional<std::string> RefusalOfInput(const std::string& name, std::optional<TCodec> codec, const Bytes& d)
{
    if (codec && BeginsAsStream(*codec, d))
        return std::nullopt;
    const TCodecWords& w = WordsFor(codec.value_or(TCodec::H264));
    const std::string notStream = codec ? std::string(w.stream) : std::string("an elementary stream");
    const std::string extract = "take its " + std::string(codec ? "" : "H.264 ") + "video out with " +
                                ExtractCommand(name, w);
    if (d.empty())
        return name + " is empty, not " + notStream;
    if (const std::string container = ContainerName(d); !container.empty())
        return name + " is " + container + ", not " + notStream + ": " + extract;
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
    return name + " is not " + notStream + ", which begins with " + w.begins + ": if it is a video file, " + extract;
}

}  // namespace Lumo::Pack
