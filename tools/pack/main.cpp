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
//     pictures left out, its display matrix's turn kept, its last picture where libavcodec
//     decodes it whole (ContainerPictures.h); -c may be left out.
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
//       --times-ms LIST    comma-separated offsets in ms from the start, one per picture
//                          packed, any finite times (a recorder's clock may step back); fewer
//                          than the pictures is a usage error, those beyond the pictures unused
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
// Exit status: 0 on success, 1 on a usage error, said in one line (an option value that is none,
// or one that packs no picture or puts a record's time beyond the years 1 to 9999), 2 when an
// input was
// refused, the output cannot be written there (a folder that cannot be written, a folder in a
// file's place), or reading or writing failed (a full disk or a file size limit too: the
// recording then holds the records written whole).
//
// Each step below is one of those: read the command line, tell what the inputs are, check the
// output, read their pictures, keep those asked for, time them, write them.
#include <csignal>
#include <cstdio>
#include <variant>

#include "platform/vcl/DateTime.h"
#include "tools/pack/CommandLine.h"
#include "tools/pack/HelpText.h"
#include "tools/pack/InputPictures.h"
#include "tools/pack/OutputCheck.h"
#include "tools/pack/PackStop.h"
#include "tools/pack/RecordTimes.h"
#include "tools/pack/RecordingPacker.h"

namespace {

using namespace Lumo::Pack;

int Stopped(const TPackStop& stop)
{
    // A usage error is one line: the help is asked for apart.
    if (stop.status == 1)
        Tell(stop.why + "; see lumo-pack --help");
    else
        Tell(stop.why);
    return stop.status;
}

std::optional<TPackStop> Write(const TPackOptions& options, const std::vector<TPicture>& pictures,
                               std::vector<TPackedRecord>& written)
{
    std::string error;
    if (!PackRecording(options, pictures, &error, &written))
        return Failure(error);
    return std::nullopt;
}

void ListRecords(const std::vector<TPackedRecord>& written, double startTime)
{
    for (size_t i = 0; i < written.size(); ++i) {
        const TPackedRecord& r = written[i];
        std::printf("%zu %.3f %u %d %u\n", i, (r.time - startTime) * MSecsPerDay, r.frameType, r.key ? 1 : 0, r.size);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // A file size limit fails the write like a full disk, which is reported, instead of
    // killing the packer with its index never written.
    std::signal(SIGXFSZ, SIG_IGN);
    auto commandLine = ReadCommandLine(argc, argv);
    if (const auto* stop = std::get_if<TPackStop>(&commandLine))
        return Stopped(*stop);
    TCommandLine& command = std::get<TCommandLine>(commandLine);
    if (command.help) {
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    }
    auto told = TellInputs(command);
    if (const auto* stop = std::get_if<TPackStop>(&told))
        return Stopped(*stop);
    TInputs& inputs = std::get<TInputs>(told);
    if (const auto refusal = OutputRefusal(command.options.baseName, command.options.streamName))
        return Stopped(Failure(*refusal));
    if (const auto stop = ReadPictures(command, inputs))
        return Stopped(*stop);
    if (const auto stop = ChoosePictures(command, inputs))
        return Stopped(*stop);
    if (const auto stop = TimeRecords(command, inputs))
        return Stopped(*stop);
    std::vector<TPackedRecord> written;
    if (const auto stop = Write(command.options, inputs.pictures, written))
        return Stopped(*stop);
    if (command.list)
        ListRecords(written, command.options.startTime);
    TellTiming(command, inputs);
    return 0;
}
