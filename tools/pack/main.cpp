// lumo-pack: packs pictures into one stream of a recording with the recording writer of this
// system, so that tests can make recordings from ffmpeg, x264 or cjpeg output.
//
//   lumo-pack -o BASE [options] INPUT...
//
// Writes BASE.<stream>.index and BASE.<stream>.data (existing files of that stream are
// replaced). Inputs:
//   - JPEG files, one picture each, or MJPEG files (concatenated JPEG pictures), split per
//     picture;
//   - one elementary stream, split per picture: H.264 Annex B (per access unit; an IDR, or
//     an access unit whose first slice is I or SI with a recovery point SEI, is a key
//     picture), MPEG-4 Part 2 (per VOP, headers go with the next VOP; I-VOP is key), H.263
//     (at picture start codes; INTRA is key), MPEG-2 (per picture, sequence/GOP headers go
//     with the next picture; I is key, B keeps its own type); a stream may begin at any
//     picture, as one cut mid-way does, or inside one (a file cut at any byte): it is packed
//     from its first whole picture, and a line on standard error says how many bytes went;
//   - raw: each input file is one record's payload, stored as it stands in any version (no
//     frame header is added: analytics records, hand-made frames, damage);
//   - one container file (MP4, MOV, 3GP, MKV, AVI, MPEG-TS, MPEG-PS, FLV, or any other that
//     libavformat reads) whose video is of one of those codecs, read through libavformat, each
//     picture at the container's time for it, as a player shows it: an edit list's hidden
//     pictures left out, its display matrix's turn kept (ContainerPictures.h); -c may be left
//     out.
// An input that is not its codec's stream (another codec's stream, a container whose video is
// another codec's or none here, a raw HEVC stream, text) is refused, saying what it is and what
// to do: pack it with the right -c, or encode its video again as H.264 with the ffmpeg command
// given (or take it out with one, where libavformat could not read it here).
//
// Options:
//   -o, --output BASE      base name of the recording (required)
//   -s, --stream NAME      stream name, default "Video" (also "Mivex", "Quorvin")
//   -c, --codec C          jpeg|mjpeg|h264|mpeg4|h263|mpeg2|raw; default: a container's video,
//                          or the extension of the first input (the help lists them:
//                          ExtensionsOf)
//   -v, --version N        index format version, 1 or 2: 2 (default) puts the 12-byte frame
//                          header before each payload; 1 writes bare payloads (bare JPEG)
//       --no-index-header  write the index without "LUMO"+version (the oldest form, read as
//                          version 1)
//       --start T          time of the first picture: days since 1899-12-30 (e.g. 45292.5),
//                          or "YYYY-MM-DD hh:mm:ss[.zzz]" (a T for the space, as ISO 8601
//                          writes it); default 2024-01-01 00:00:00
//       --step-ms MS       time step between pictures, above 0 (fractions taken); default: a
//                          container's times, or the stream's own where its headers give one
//                          (H.264, MPEG-4, MPEG-2, H.263; a line on standard error says so where
//                          it is not 40), 40 otherwise; an MPEG-2 field pair is one picture,
//                          its two fields' records at one time
//       --times-ms LIST    comma-separated offsets in ms from the start, one per picture, any
//                          times (a recorder's clock may step back; pictures beyond the list are
//                          dropped)
//       --key-type N       frame type of key pictures   (default by codec: JPEG 0,
//       --delta-type N     frame type of other pictures  MPEG-4 3/4, H.263 5/6, H.264 7/8,
//                                                        MPEG-2 9 I/10 P/11 B)
//       --rotate DEG       0, 90, 180 or 270 (frame header flags 0x1/0x2/0x4); default: the
//                          turn a container's display matrix asks for, with a line
//       --double-fields    frame header flag 0x10
//       --double-lines     frame header flag 0x20
//       --no-key-flag      do not set the header's key-frame bit (0x08) on key pictures
//       --no-h264-prefix   store H.264 access units as they stand, without the parameter-set
//                          prefix (int32 count, then length-prefixed SPS and PPS)
//       --pictures FIRST:N pack only the N pictures from FIRST on (counted from 0 in stream
//                          order), as a recorder that cut the stream into recordings there
//                          would; times count from the first packed picture (a container's
//                          from the first shown)
//       --list             print one line per record: index, time offset ms, frame type,
//                          key, payload bytes
//   -h, --help             this text
//
// Exit status: 0 on success, 1 on a usage error (an option value that is none, or one that
// packs no picture or puts a record's time beyond the years 1 to 9999), 2 when an input was
// refused, the output cannot be written there (a folder that cannot be written, a folder in a
// file's place), or reading or writing failed (a full disk or a file size limit too: the
// recording then holds the records written whole).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/vcl/DateTime.h"
#include "tools/pack/ContainerPictures.h"
#include "tools/pack/ContainerShown.h"
#include "tools/pack/ElementaryStream.h"
#include "tools/pack/InputCheck.h"
#include "tools/pack/Mpeg4Unpacking.h"
#include "tools/pack/OptionValues.h"
#include "tools/pack/OutputCheck.h"
#include "tools/pack/RecordingPacker.h"
#include "tools/pack/StreamStart.h"
#include "tools/pack/StreamTiming.h"

namespace {

std::string Usage()
{
    using Lumo::Pack::ExtensionsOf;
    using Lumo::Pack::TCodec;
    return "usage: lumo-pack -o BASE [options] INPUT...\n"
           "Packs pictures into BASE.<stream>.index / BASE.<stream>.data with the recording writer.\n"
           "\n"
           "  -o, --output BASE      base name of the recording (required)\n"
           "  -s, --stream NAME      stream name (default Video; also Mivex, Quorvin)\n"
           "  -c, --codec C          jpeg|mjpeg|h264|mpeg4|h263|mpeg2|raw; without it, a container's\n"
           "                         video or the first input's extension tells (as listed); a\n"
           "                         stream may begin at any picture, or inside one: packed from\n"
           "                         its first whole one\n"
           "                         jpeg, mjpeg (" + ExtensionsOf(TCodec::Jpeg) + "): a JPEG picture, or\n"
           "                         several (MJPEG) split per picture\n"
           "                         h264 (" + ExtensionsOf(TCodec::H264) + "): Annex B, per access unit;\n"
           "                         key: an IDR, or an I picture\n"
           "                         (first slice I or SI) with a recovery point SEI\n"
           "                         mpeg4 (" + ExtensionsOf(TCodec::Mpeg4) + "): per VOP, I-VOP = key\n"
           "                         h263 (" + ExtensionsOf(TCodec::H263) + "): per picture, INTRA = key\n"
           "                         mpeg2 (" + ExtensionsOf(TCodec::Mpeg2) + "): per picture, I = key\n"
           "                         raw: each file one record, as it stands (no frame header)\n"
           "  -v, --version N        2 (default): 12-byte frame header + data; 1: bare payloads\n"
           "      --no-index-header  index without \"LUMO\"+version (oldest form)\n"
           "      --start T          first time: days since 1899-12-30 or \"YYYY-MM-DD hh:mm:ss[.zzz]\"\n"
           "                         (or with a T for the space; default 2024-01-01 00:00:00)\n"
           "      --step-ms MS       time step, above 0 (default: a container's times, or the\n"
           "                         stream's own where its headers give one, with a line where\n"
           "                         it is not 40; 40 otherwise); an MPEG-2 field pair is\n"
           "                         one picture, both fields at its time\n"
           "      --times-ms LIST    comma-separated offsets in ms, one per picture\n"
           "      --key-type N       frame type of key pictures    (default by codec: JPEG 0,\n"
           "      --delta-type N     frame type of other pictures   MPEG-4 3/4, H.263 5/6,\n"
           "                                                        H.264 7/8, MPEG-2 9/10/11)\n"
           "      --rotate DEG       0, 90, 180 or 270 (default: a container's turn, with a line)\n"
           "      --double-fields    frame header flag 0x10\n"
           "      --double-lines     frame header flag 0x20\n"
           "      --no-key-flag      leave the key-frame bit 0x08 clear\n"
           "      --no-h264-prefix   H.264 access units without the parameter-set prefix\n"
           "      --pictures FIRST:N only the N pictures from FIRST on (stream order)\n"
           "      --list             print index, offset ms, frame type, key, bytes per record\n"
           "  -h, --help             this text\n"
           "\n"
           "A container (MP4, MOV, 3GP, MKV, AVI, MPEG-TS, MPEG-PS, FLV, ...) whose video is of one of\n"
           "those codecs is read through libavformat, alone, each picture at the container's time, as\n"
           "a player shows it (an edit list's hidden pictures left out, its turn kept).\n"
           "An input that is no such container and does not begin as its codec's stream is refused\n"
           "(exit status 2), saying what it is: another codec's stream with the -c that packs it, a\n"
           "video no codec here takes (HEVC, VP9, a Y4M file) with the ffmpeg command that encodes it\n"
           "as H.264. Exit status 2 also when reading or writing failed (a full disk, a file size\n"
           "limit); 1 for a usage error.\n";
}

int UsageError(const std::string& why)
{
    std::fprintf(stderr, "lumo-pack: %s\n\n%s", why.c_str(), Usage().c_str());
    return 1;
}

// A refused input, or reading or writing that failed.
int Failure(const std::string& why)
{
    std::fprintf(stderr, "lumo-pack: %s\n", why.c_str());
    return 2;
}

// The input's bytes, or why they cannot be read.
std::optional<std::string> ReadInput(const std::string& name, std::vector<uint8_t>& data)
{
    std::error_code ec;
    const auto status = std::filesystem::status(name, ec);
    if (!std::filesystem::exists(status))
        return "cannot read " + name + ": it does not exist";
    if (std::filesystem::is_directory(status))
        return "cannot read " + name + ": it is a folder";
    if (::access(name.c_str(), R_OK) != 0)
        return "cannot read " + name + ": " + std::strerror(errno);
    if (!Lumo::Pack::ReadFile(name, data))
        return "cannot read " + name;
    return std::nullopt;
}

std::string Pictures(size_t count)
{
    return std::to_string(count) + (count == 1 ? " picture" : " pictures");
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace Lumo::Pack;
    // A file size limit fails the write like a full disk, which is reported, instead of
    // killing the packer with its index never written.
    std::signal(SIGXFSZ, SIG_IGN);
    TPackOptions options;
    std::vector<std::string> inputs;
    std::string codecName;
    bool list = false;
    bool stepGiven = false;
    bool rotationGiven = false;
    std::string stepText;
    std::string picturesText;
    size_t firstPicture = 0;
    size_t pictureCount = SIZE_MAX;

    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        double number = 0;
        if (a == "-h" || a == "--help") {
            std::fputs(Usage().c_str(), stdout);
            return 0;
        } else if (a == "-o" || a == "--output") {
            if (!value(options.baseName))
                return UsageError("missing value for " + a);
        } else if (a == "-s" || a == "--stream") {
            if (!value(options.streamName))
                return UsageError("missing value for " + a);
        } else if (a == "-c" || a == "--codec") {
            if (!value(codecName))
                return UsageError("missing value for " + a);
        } else if (a == "-v" || a == "--version") {
            if (!value(v) || !ParseNumber(v, number) || (number != 1 && number != 2))
                return UsageError("bad index format version (1 or 2)");
            options.version = static_cast<int>(number);
        } else if (a == "--no-index-header") {
            options.indexHeader = false;
        } else if (a == "--start") {
            const std::optional<double> start = value(v) ? ParseStartTime(v) : std::nullopt;
            if (!start)
                return UsageError("bad start time (days since 1899-12-30, or YYYY-MM-DD hh:mm:ss[.zzz] of the years 1 to "
                                  "9999, a T for the space as ISO 8601 writes it)");
            options.startTime = *start;
        } else if (a == "--step-ms") {
            // Pictures one after the other: a step of nothing or back is no camera's.
            if (!value(v) || !ParseNumber(v, options.stepMs) || !std::isfinite(options.stepMs) || options.stepMs <= 0)
                return UsageError("bad step (milliseconds above 0)");
            stepGiven = true;
            stepText = v;
        } else if (a == "--times-ms") {
            if (!value(v))
                return UsageError("missing times");
            size_t p = 0;
            while (p <= v.size()) {
                const size_t comma = std::min(v.find(',', p), v.size());
                if (!ParseNumber(v.substr(p, comma - p), number))
                    return UsageError("bad time list");
                options.timesMs.push_back(number);
                p = comma + 1;
            }
        } else if (a == "--key-type" || a == "--delta-type") {
            if (!value(v) || !ParseNumber(v, number) || number < 0 || number > 255)
                return UsageError("bad frame type");
            (a == "--key-type" ? options.keyFrameType : options.deltaFrameType) = static_cast<int>(number);
        } else if (a == "--rotate") {
            if (!value(v) || !ParseNumber(v, number))
                return UsageError("bad rotation");
            options.rotation = static_cast<int>(number);
            rotationGiven = true;
        } else if (a == "--double-fields") {
            options.doubleFields = true;
        } else if (a == "--double-lines") {
            options.doubleLines = true;
        } else if (a == "--no-key-flag") {
            options.keyFlag = false;
        } else if (a == "--no-h264-prefix") {
            options.h264ParameterSetPrefix = false;
        } else if (a == "--pictures") {
            unsigned long long first = 0, n = 0;
            char tail = 0;
            if (!value(v) || std::sscanf(v.c_str(), "%llu:%llu%c", &first, &n, &tail) != 2)
                return UsageError("bad picture range (FIRST:N)");
            firstPicture = static_cast<size_t>(first);
            picturesText = v;
            pictureCount = static_cast<size_t>(n);
        } else if (a == "--list") {
            list = true;
        } else if (!a.empty() && a[0] == '-') {
            return UsageError("unknown option " + a);
        } else {
            inputs.push_back(a);
        }
    }
    if (options.baseName.empty())
        return UsageError("no output base name (-o)");
    if (inputs.empty())
        return UsageError("no input");

    std::optional<TCodec> codec = codecName.empty() ? CodecFromFileName(inputs[0]) : CodecFromName(codecName);
    if (!codec && !codecName.empty())
        return UsageError("unknown codec " + codecName);
    std::vector<uint8_t> first;
    if (const auto unread = ReadInput(inputs[0], first))
        return Failure(*unread);
    // A container's video is read through libavformat, at the container's times.
    const std::optional<TPackedContainer> container = PackedContainer(inputs[0], codec, first);
    if (container) {
        if (!codecName.empty() && codec != container->video.codec)
            return Failure(RefusalOfCodec(inputs[0], *container, *codec));
        codec = container->video.codec;
    }
    if (!codec) {
        // A name that tells nothing is often a phone's or camera's video file: say so.
        if (const auto refusal = RefusalOfInput(inputs[0], std::nullopt, first))
            return Failure(*refusal);
        return UsageError("cannot tell the codec from " + inputs[0] + " (use --codec, or an extension listed below)");
    }
    options.codec = *codec;

    if (const auto refusal = OutputRefusal(options.baseName, options.streamName))
        return Failure(*refusal);

    std::vector<TPicture> pictures;
    std::vector<double> containerTimesMs;   // a container's times, or a packed stream's own
    std::optional<double> streamStepMs;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string& name = inputs[i];
        std::vector<uint8_t> data;
        if (i == 0)
            data = std::move(first);
        else if (const auto unread = ReadInput(name, data))
            return Failure(*unread);
        if (i > 0 && !container)
            if (const auto other = PackedContainer(name, options.codec, data))
                return UsageError(name + " is " + other->words + ": a container is packed alone, without other inputs");
        if (container) {
            if (inputs.size() > 1)
                return UsageError(name + " is " + container->words + ": a container is packed alone, without other inputs");
            std::string why;
            std::optional<TContainerPictures> read = ReadContainerPictures(name, options.codec, why);
            if (!read)
                return Failure(RefusalOfUnread(name, *container, why));
            pictures = std::move(read->pictures);
            containerTimesMs = std::move(read->timesMs);
            if (!read->cutShort.empty())
                std::fprintf(stderr, "lumo-pack: %s: its video could not be read after %s (%s): those packed\n",
                             name.c_str(), Pictures(pictures.size()).c_str(), read->cutShort.c_str());
            for (const std::string& note : read->notes)
                std::fprintf(stderr, "lumo-pack: %s: %s\n", name.c_str(), note.c_str());
            // A player shows the video turned as its display matrix says; --rotate given stands.
            if (read->rotation && !rotationGiven) {
                options.rotation = *read->rotation;
                std::fprintf(stderr, "lumo-pack: %s is shown turned %s, as its display matrix says: packed so (--rotate %d)\n",
                             name.c_str(), RotationWords(options.rotation).c_str(), options.rotation);
            }
            break;
        }
        if (const auto refusal = RefusalOfInput(name, options.codec, data))
            return Failure(*refusal);
        // A stream cut anywhere: the rest of the picture it begins inside of decodes to nothing.
        if (const size_t skipped = FirstWholePicture(options.codec, data).value_or(0)) {
            data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(skipped));
            std::fprintf(stderr, "lumo-pack: %s begins inside a picture: %zu byte%s skipped, packed from its first "
                                 "whole picture\n",
                         name.c_str(), skipped, skipped == 1 ? "" : "s");
        }
        if (i == 0)
            streamStepMs = PictureIntervalMs(options.codec, data);
        std::vector<TPicture> some;
        if (options.codec == TCodec::Raw) {
            some = {TPicture{std::move(data), true, TCodingType::Intra}};
        } else if (options.codec == TCodec::Jpeg) {
            some = SplitJpegStream(data);   // several pictures: an MJPEG file
            if (some.size() <= 1)
                some = {TPicture{std::move(data), true, TCodingType::Intra}};
        } else {
            some = SplitStream(options.codec, data);
        }
        for (auto& p : some)
            pictures.push_back(std::move(p));
    }

    // Unless told a step or times, a stream is packed at its own timing, a container's video at
    // its container's times.
    const bool ownTiming = !stepGiven && options.timesMs.empty();
    if (ownTiming && streamStepMs)
        options.stepMs = *streamStepMs;
    // The stream of an Xvid or DivX file, copied out of it, packs its B pictures: each at its own
    // time, the placeholders out.
    if (options.codec == TCodec::Mpeg4 && !container)
        containerTimesMs = UnpackMpeg4Stream(pictures, options.stepMs);

    // A recording of no picture converts to nothing.
    const size_t streamPictures = pictures.size();
    const std::string held = (inputs.size() > 1 ? "the inputs hold " : inputs[0] + " holds ") + Pictures(streamPictures);
    if (streamPictures == 0)
        return Failure(held + ": nothing to pack");
    if (firstPicture >= streamPictures || pictureCount == 0)
        return UsageError("--pictures " + picturesText + " packs nothing: " + held + " (0 to " +
                          std::to_string(streamPictures - 1) + ")");
    pictures.erase(pictures.begin(), pictures.begin() + static_cast<std::ptrdiff_t>(firstPicture));
    if (pictureCount < pictures.size())
        pictures.resize(pictureCount);
    if (ownTiming && !containerTimesMs.empty()) {
        // From the first picture shown among those packed.
        const auto from = containerTimesMs.begin() + static_cast<std::ptrdiff_t>(firstPicture);
        const auto to = from + static_cast<std::ptrdiff_t>(pictures.size());
        const double shownFirst = from == to ? 0 : *std::min_element(from, to);
        for (auto t = from; t != to; ++t)
            options.timesMs.push_back(*t - shownFirst);
    }

    // Every record's time a date: a step that puts one past the year 9999 makes it none.
    const auto seconds = std::count_if(pictures.begin() + 1, pictures.end(), [](const TPicture& p) { return p.secondField; });
    const double lastMs = options.stepMs * static_cast<double>(pictures.size() - 1 - static_cast<size_t>(seconds));
    if (options.timesMs.empty() && !RecordDate(options.startTime + lastMs / MSecsPerDay))
        return UsageError((stepGiven ? "--step-ms " + stepText : std::string("--start")) + " puts the last of the " +
                          Pictures(pictures.size()) + " past the year 9999, the last a record's time can lie in");

    std::string error;
    std::vector<TPackedRecord> written;
    if (!PackRecording(options, pictures, &error, &written))
        return Failure(error);
    if (list) {
        for (size_t i = 0; i < written.size(); ++i) {
            const auto& r = written[i];
            std::printf("%zu %.3f %u %d %u\n", i, (r.time - options.startTime) * MSecsPerDay, r.frameType,
                        r.key ? 1 : 0, r.size);
        }
    }
    // Said where it is not the step a stream is packed at without one: 25 pictures a second.
    if (ownTiming && streamStepMs && std::abs(*streamStepMs - TPackOptions().stepMs) > 1e-9) {
        std::fprintf(stderr, "lumo-pack: %s is timed at %s: packed at its own timing, %.6g ms apart\n",
                     inputs[0].c_str(), RateWords(*streamStepMs).c_str(), *streamStepMs);
    }
    if (const std::string timed = ownTiming && container ? TimedWords(options.timesMs) : ""; !timed.empty())
        std::fprintf(stderr, "lumo-pack: %s is timed %s: packed at its own times\n", inputs[0].c_str(), timed.c_str());
    return 0;
}
