#include "tools/pack/InputCheck.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "tools/pack/ContainerVideo.h"
#include "tools/pack/Mp4Index.h"
#include "tools/pack/RecordingPacker.h"
#include "tools/pack/StreamTiming.h"

namespace Lumo::Pack {
namespace {

using Bytes = std::vector<uint8_t>;

bool HasAt(const Bytes& d, size_t at, const char* text)
{
    const size_t n = std::strlen(text);
    return d.size() >= at + n && std::memcmp(d.data() + at, text, n) == 0;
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

// An MP4, MOV or 3GP file: boxes, the first a file type box, or in QuickTime files older than
// that box one of these.
bool BoxFile(const Bytes& d)
{
    for (const char* box : {"ftyp", "moov", "mdat", "wide", "free", "skip", "pnot"})
        if (HasAt(d, 4, box))
            return true;
    return false;
}

// A container file, in words; empty when the data is none we know.
std::string ContainerName(const Bytes& d)
{
    if (BoxFile(d)) {
        if (!HasAt(d, 4, "ftyp") || HasAt(d, 8, "qt  "))
            return "a QuickTime (MOV) file";
        if (HasAt(d, 8, "3gp") || HasAt(d, 8, "3g2"))
            return "a 3GP file";
        return "an MP4 file";
    }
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
    size_t zeros = 0;
    while (zeros < d.size() && d[zeros] == 0)
        ++zeros;
    if (zeros >= 2 && HasAt(d, zeros, "\x01\xBA"))
        return "an MPEG program stream";
    if (HasAt(d, 0, "DKIF"))
        return "an IVF file";
    if (HasAt(d, 0, "YUV4MPEG2 "))
        return "a Y4M file";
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

// The options that pack what a command makes: the -c where it is not the one given, and for
// MJPEG, whose pictures carry no times, the step the file's rate gives where it is not the
// packer's own (and is a camera's: 4 ms to 10 s).
std::string PackThat(std::optional<TCodec> given, TCodec packed, double picturesPerSecond)
{
    std::string options;
    if (given != packed)
        options += std::string(" -c ") + (packed == TCodec::Jpeg ? "mjpeg" : WordsFor(packed).option);
    const double stepMs = picturesPerSecond > 0 ? 1000 / picturesPerSecond : 0;
    if (packed == TCodec::Jpeg && stepMs >= 4 && stepMs <= 10000 && std::abs(stepMs - TPackOptions().stepMs) > 1e-9)
        options += " --step-ms " + StepText(stepMs);
    return options.empty() ? "" : " and pack that with" + options;
}

// What to do with a file's video: take it out, or encode it again when no codec here takes
// it; how to pack the result. Or why there is none to take.
std::string VideoAdvice(const std::string& name, std::optional<TCodec> given, const std::optional<TContainerVideo>& video,
                        const Bytes& d)
{
    if (!video && BoxFile(d) && Mp4IndexMissing(d))
        return " whose index (its moov box) is missing: it was cut short before the index was written, and no video "
               "can be read without it";
    if (!video)
        return " from which no video could be read";
    if (!video->hasVideo)
        return " that holds no video";
    const TCodec packed = video->codec.value_or(TCodec::H264);
    const std::string then = PackThat(given, packed, video->picturesPerSecond);
    if (!video->codec)
        return ": lumo-pack does not pack its " + video->name + " video; encode it as H.264 with " +
               EncodeCommand(name, video->ordinal) + then;
    const TCodecWords& w = WordsFor(packed);
    return ": take its " + std::string(w.video) + " video out with " + ExtractCommand(name, w, video->ordinal) + then;
}

// A file libavformat reads, in words: a stream as its codec has it, or the format's own name.
std::string FormatWords(const TContainerVideo& video)
{
    return video.elementaryStream ? "a raw " + video.name + " stream" : "a file ffmpeg reads as " + video.formatWords;
}

// Another codec's stream that the data begins as, with a whole picture or (`inside`) inside
// one. H.264 goes before MPEG-4, whose object and layer codes overlap NAL unit headers: an
// H.264 stream may well open with an access unit delimiter (09) or SEI (06), an MPEG-4 stream
// seldom with an object or layer other than 0.
std::optional<TCodec> OtherStream(std::optional<TCodec> refused, const Bytes& d, bool inside)
{
    for (const TCodec c : {TCodec::Jpeg, TCodec::Mpeg2, TCodec::H264, TCodec::Mpeg4, TCodec::H263}) {
        const std::optional<size_t> start = c == refused ? std::nullopt : FirstWholePicture(c, d);
        if (start && (inside || *start == 0))
            return c;
    }
    return std::nullopt;
}

std::string AnotherStream(const std::string& name, const std::string& notStream, TCodec other, const Bytes& d)
{
    const TCodecWords& o = WordsFor(other);
    const bool several = other == TCodec::Jpeg && SplitJpegStream(d).size() > 1;
    const std::string what = several ? "an MJPEG stream" : other == TCodec::Jpeg ? "a JPEG picture" : o.stream;
    return name + " is " + what + ", not " + notStream + ": pack it with -c " + (several ? "mjpeg" : o.option);
}

}  // namespace

std::optional<TPackedContainer> PackedContainer(const std::string& name, std::optional<TCodec> codec, const Bytes& d)
{
    if (d.empty() || (codec && FirstWholePicture(*codec, d) == size_t{0}))
        return std::nullopt;
    std::string words = ContainerName(d);
    if (words.empty() && (LooksLikeText(d) || OtherStream(codec, d, false)))
        return std::nullopt;
    const std::optional<TContainerVideo> video = ContainerVideoOf(name);
    if (!video || !video->codec || (words.empty() && video->elementaryStream))
        return std::nullopt;
    return TPackedContainer{words.empty() ? FormatWords(*video) : words, *video};
}

std::string RefusalOfCodec(const std::string& name, const TPackedContainer& container, TCodec given)
{
    const TCodec packed = container.video.codec.value_or(TCodec::H264);
    return name + " is " + container.words + " of " + WordsFor(packed).video + " video, not " +
           WordsFor(given).stream + ": pack it with -c " + (packed == TCodec::Jpeg ? "mjpeg" : WordsFor(packed).option);
}

std::string RefusalOfUnread(const std::string& name, const TPackedContainer& container, const std::string& why)
{
    const TCodec packed = container.video.codec.value_or(TCodec::H264);
    const TCodecWords& w = WordsFor(packed);
    return name + " is " + container.words + " whose " + w.video + " video could not be read (" + why +
           "): take it out with " + ExtractCommand(name, w, container.video.ordinal) +
           PackThat(packed, packed, container.video.picturesPerSecond);
}

std::string RefusalOfShown(const std::string& name, const TPackedContainer& container, const std::string& why,
                           bool encodeAgain)
{
    if (!encodeAgain)
        return name + ": " + why;
    // ffmpeg decodes the file as a player shows it; its own file of H.264 holds no edit list.
    const std::filesystem::path input(name);
    const std::string shown = ShellWord(input.stem().string() + "-shown.mp4");
    return name + ": " + why + ": encode what a player shows again with ffmpeg -i " + ShellWord(name) + " -map 0:v:" +
           std::to_string(container.video.ordinal) + " -c:v libx264 -pix_fmt yuv420p " + shown + " and pack that";
}

std::optional<std::string> RefusalOfInput(const std::string& name, std::optional<TCodec> codec, const Bytes& d)
{
    const std::optional<size_t> start = codec ? FirstWholePicture(*codec, d) : std::nullopt;
    if (start == size_t{0})
        return std::nullopt;
    const TCodecWords& w = WordsFor(codec.value_or(TCodec::H264));
    const std::string notStream = codec ? std::string(w.stream) : std::string("an elementary stream");
    if (d.empty())
        return name + " is empty, not " + notStream;
    // A container whose video is packed is read (PackedContainer): what stands in the way is said.
    if (const std::string container = ContainerName(d); !container.empty())
        return name + " is " + container + VideoAdvice(name, codec, ContainerVideoOf(name), d);
    if (LooksLikeText(d))
        return name + " is a text file, not " + notStream;
    if (const auto other = OtherStream(codec, d, false))
        return codec ? std::optional(AnotherStream(name, notStream, *other, d)) : std::nullopt;
    // A stream that begins inside a picture, unless libavformat reads it as another codec's (a
    // stream of another codec may hold start codes that look like its own).
    const auto video = ContainerVideoOf(name);
    const bool read = video && video->hasVideo;
    if (start && !(read && video->stream != codec))
        return std::nullopt;
    const std::optional<TCodec> other = read ? video->stream : OtherStream(codec, d, true);
    if (other && other != codec && FirstWholePicture(*other, d))
        return codec ? std::optional(AnotherStream(name, notStream, *other, d)) : std::nullopt;
    if (read && !(video->stream && video->elementaryStream))
        return name + " is " + FormatWords(*video) + ", not " + notStream + VideoAdvice(name, codec, video, d);
    if (!codec)
        return std::nullopt;
    return name + " is not " + notStream + ", which begins with " + w.begins +
           (read ? "" : ", and no video could be read from it");
}

}  // namespace Lumo::Pack
