#include "tools/pack/ContainerPictures.h"

#include <algorithm>
#include <cstdint>
#include <memory>

extern "C" {
#include <libavcodec/bsf.h>
#include <libavutil/error.h>
}

#include "tools/pack/ContainerShown.h"
#include "tools/pack/MediaFile.h"
#include "tools/pack/Mpeg4Unpacking.h"
#include "tools/pack/WholePicture.h"

namespace Lumo::Pack {
namespace {

struct TFreePacket {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using TPacket = std::unique_ptr<AVPacket, TFreePacket>;

struct TFreeFilter {
    void operator()(AVBSFContext* filter) const { av_bsf_free(&filter); }
};
using TFilter = std::unique_ptr<AVBSFContext, TFreeFilter>;

// The bitstream filters that make a packet of the codec its elementary stream, as the codec's
// own stream file holds it.
const char* FiltersFor(TCodec codec)
{
    switch (codec) {
    case TCodec::H264: return "h264_mp4toannexb";
    default: return "null";
    }
}

TFilter FilterFor(TCodec codec, const AVStream& stream)
{
    AVBSFContext* made = nullptr;
    if (av_bsf_list_parse_str(FiltersFor(codec), &made) < 0)
        return nullptr;
    TFilter filter(made);
    if (avcodec_parameters_copy(filter->par_in, stream.codecpar) < 0)
        return nullptr;
    filter->time_base_in = stream.time_base;
    if (av_bsf_init(filter.get()) < 0)
        return nullptr;
    return filter;
}

// A packet as the filters give it: its pictures and its times in the stream's time base.
struct TPacketPictures {
    std::vector<TPicture> pictures;
    int64_t pts = AV_NOPTS_VALUE;
    int64_t dts = AV_NOPTS_VALUE;
    int64_t duration = 0;
    TPacketShown shown;
};

TPacketPictures Split(TCodec codec, const AVPacket& packet)
{
    TPacketPictures taken {{}, packet.pts, packet.dts, packet.duration,
                           {(packet.flags & AV_PKT_FLAG_DISCARD) != 0, (packet.flags & AV_PKT_FLAG_KEY) != 0}};
    const std::vector<uint8_t> bytes(packet.data, packet.data + packet.size);
    taken.pictures = SplitStream(codec, bytes);
    if (taken.pictures.empty() && !bytes.empty()) {
        // No picture begins in it: a record as it stands, which the decoder judges.
        const bool key = packet.flags & AV_PKT_FLAG_KEY;
        taken.pictures.push_back({bytes, key, key ? TCodingType::Intra : TCodingType::Predicted});
    }
    return taken;
}

// The time between the video's pictures in milliseconds, as the file gives it: 40 where it
// gives none a camera's could be.
double IntervalMs(const AVStream& stream)
{
    for (const AVRational rate : {stream.avg_frame_rate, stream.r_frame_rate}) {
        const double ms = rate.num > 0 && rate.den > 0 ? 1000.0 * rate.den / rate.num : 0;
        if (ms >= 4 && ms <= 10000)
            return ms;
    }
    return 40;
}

// The stream's time base in milliseconds; 0 where it has none.
double TickMs(const AVStream& stream)
{
    const AVRational base = stream.time_base;
    return base.num > 0 && base.den > 0 ? 1000.0 * base.num / base.den : 0;
}

// Each packet's time in milliseconds (ContainerPictures.h says which).
std::vector<double> PacketTimesMs(const std::vector<TPacketPictures>& packets, const AVStream& stream)
{
    const double tickMs = TickMs(stream);
    const bool allPresentation = std::all_of(packets.begin(), packets.end(),
                                             [](const TPacketPictures& p) { return p.pts != AV_NOPTS_VALUE; });
    std::vector<std::optional<double>> known;
    for (const TPacketPictures& p : packets) {
        const int64_t stamp = allPresentation || p.dts == AV_NOPTS_VALUE ? p.pts : p.dts;
        known.push_back(tickMs > 0 && stamp != AV_NOPTS_VALUE ? std::optional(static_cast<double>(stamp) * tickMs)
                                                               : std::nullopt);
    }
    const double interval = IntervalMs(stream);
    const auto first = std::find_if(known.begin(), known.end(), [](const auto& t) { return t.has_value(); });
    const double start = first == known.end() ? 0.0 : **first - interval * static_cast<double>(first - known.begin());
    std::vector<double> times;
    for (const std::optional<double>& t : known)
        times.push_back(t ? *t : times.empty() ? start : times.back() + interval);
    return times;
}

// The video's packets made its codec's elementary stream and split, up to the file's end or to
// the first packet that cannot be read or made so (a file cut short, damage): why reading
// stopped there; empty at the end.
std::string ReadPackets(AVFormatContext& file, const AVStream& stream, TCodec codec, AVBSFContext& filter,
                        std::vector<TPacketPictures>& packets)
{
    const TPacket packet(av_packet_alloc()), filtered(av_packet_alloc());
    if (!packet || !filtered)
        return "no memory for its pictures";
    std::string stopped;
    for (bool more = true; more;) {
        const int read = av_read_frame(&file, packet.get());
        more = read >= 0;
        if (read < 0 && read != AVERROR_EOF)
            stopped = "libavformat could not read on";   // the file ends there: what came before is packed
        if (more && packet->stream_index != stream.index) {
            av_packet_unref(packet.get());
            continue;
        }
        const int sent = av_bsf_send_packet(&filter, more ? packet.get() : nullptr);
        av_packet_unref(packet.get());
        int received = 0;
        while (sent >= 0 && (received = av_bsf_receive_packet(&filter, filtered.get())) == 0) {
            packets.push_back(Split(codec, *filtered));
            av_packet_unref(filtered.get());
        }
        if (sent < 0 || (received != AVERROR(EAGAIN) && received != AVERROR_EOF))
            return "libavcodec's " + std::string(FiltersFor(codec)) + " filter refused the next";
    }
    return stopped;
}

std::vector<TPacketShown> Shown(const std::vector<TPacketPictures>& packets)
{
    std::vector<TPacketShown> shown;
    for (const TPacketPictures& p : packets)
        shown.push_back(p.shown);
    return shown;
}

std::vector<TDecodedPacket> Decoded(const std::vector<TPacketPictures>& packets)
{
    std::vector<TDecodedPacket> decoded;
    for (const TPacketPictures& p : packets) {
        TDecodedPacket d {{}, p.shown.key};
        for (const TPicture& picture : p.pictures)
            d.bytes.insert(d.bytes.end(), picture.bytes.begin(), picture.bytes.end());
        decoded.push_back(std::move(d));
    }
    return decoded;
}

std::string Pictures(size_t count)
{
    return std::to_string(count) + (count == 1 ? " picture" : " pictures");
}

std::string EditListWords(const TShownPackets& shown)
{
    std::string words = "its edit list hides ";
    if (shown.hidden > 0) {
        words += "its first " + Pictures(shown.hidden);
        if (shown.shownBefore > 0)
            words += ", which the next " + Pictures(shown.shownBefore) + " shown " +
                     (shown.shownBefore == 1 ? "needs" : "need") +
                     ": packed from its first key picture shown on, as a recording starts at one";
        else
            words += ": packed from its first picture shown";
    }
    if (shown.hiddenLater > 0)
        words += std::string(shown.hidden > 0 ? "; and " : "") + Pictures(shown.hiddenLater) +
                 " further on, each before a key picture: left out";
    return words;
}

// Where libavcodec does not decode one of the last pictures whole (a file cut short), it is left
// out with those stored after it, and so are those shown after it, which would leave a gap where
// it was shown: the pictures are packed up to the last whole one shown.
bool CutAtLastWholePicture(const AVStream& stream, std::vector<TPacketPictures>& packets)
{
    const std::optional<size_t> broken = FirstBrokenPicture(stream, Decoded(packets));
    if (!broken)
        return false;
    const int64_t brokenAt = packets[*broken].pts;
    packets.erase(packets.begin() + static_cast<std::ptrdiff_t>(*broken), packets.end());
    if (brokenAt != AV_NOPTS_VALUE)
        std::erase_if(packets, [&](const TPacketPictures& p) { return p.pts != AV_NOPTS_VALUE && p.pts > brokenAt; });
    return true;
}

std::string VideosWords(const AVStream& stream, int ordinal, int videos)
{
    const AVCodecParameters& p = *stream.codecpar;
    return "it holds " + std::to_string(videos) + " videos: packed the first, " + std::to_string(p.width) + "x" +
           std::to_string(p.height) + " " + CodecWords(p.codec_id) + " (ffmpeg's -map 0:v:" + std::to_string(ordinal) +
           ")";
}

// The packets as a player shows the file (ContainerShown.h): where they are cut short, those of
// an edit list, the turn, and which of several videos they are, said in `read`.
void TakeAsShown(const AVFormatContext& file, const AVStream& stream, int ordinal, std::vector<TPacketPictures>& packets,
                 std::string& stopped, TContainerPictures& read)
{
    if (CutAtLastWholePicture(stream, packets)) {
        if (packets.empty()) {
            read.refusal = "its video ends inside its first picture: nothing to pack";
            return;
        }
        if (stopped.empty())
            stopped = "the file ends inside the next";
    }
    if (const std::optional<TShownPackets> shown = ShownPackets(Shown(packets))) {
        if (!shown->refusal.empty()) {
            read.refusal = shown->refusal;
            read.encodeAgain = true;
            packets.clear();
            return;
        }
        packets.erase(packets.begin(), packets.begin() + static_cast<std::ptrdiff_t>(shown->first));
        std::erase_if(packets, [](const TPacketPictures& p) { return p.shown.hidden; });
        read.notes.push_back(EditListWords(*shown));
    }
    if (const int videos = VideoStreamCount(file); videos > 1)
        read.notes.push_back(VideosWords(stream, ordinal, videos));
    read.rotation = RecordingRotation(stream);
    if (const std::string mirror = MirrorWords(stream); !mirror.empty())
        read.notes.push_back("its display matrix shows it " + mirror + ", which a recording cannot hold: packed as "
                             "stored, " + (mirror == "mirrored" ? "unmirrored" : "neither mirrored nor turned"));
}

}  // namespace

std::optional<TContainerPictures> ReadContainerPictures(const std::string& fileName, TCodec codec, std::string& why)
{
    const TMediaFile file = OpenMediaFile(fileName);
    int ordinal = 0;
    const AVStream* stream = file ? VideoStreamOf(*file, &ordinal) : nullptr;
    if (!stream) {
        why = "libavformat finds it no more";
        return std::nullopt;
    }
    for (unsigned i = 0; i < file->nb_streams; ++i)
        if (static_cast<int>(i) != stream->index)
            file->streams[i]->discard = AVDISCARD_ALL;
    // Presentation times made where the container stores none (an AVI file's).
    file->flags |= AVFMT_FLAG_GENPTS;
    const TFilter filter = FilterFor(codec, *stream);
    if (!filter) {
        why = std::string("libavcodec's ") + FiltersFor(codec) + " filter could not be set up for it";
        return std::nullopt;
    }
    std::vector<TPacketPictures> packets;
    std::string stopped = ReadPackets(*file, *stream, codec, *filter, packets);
    TContainerPictures read;
    TakeAsShown(*file, *stream, ordinal, packets, stopped, read);
    if (!read.refusal.empty())
        return read;

    const std::vector<double> packetTimes = PacketTimesMs(packets, *stream);
    const double interval = IntervalMs(*stream);
    const double tickMs = TickMs(*stream);
    for (size_t k = 0; k < packets.size(); ++k) {
        TPacketPictures& p = packets[k];
        const double duration = p.duration > 0 && tickMs > 0 ? static_cast<double>(p.duration) * tickMs : interval;
        const size_t count = p.pictures.size();
        for (size_t j = 0; j < count; ++j) {
            read.pictures.push_back(std::move(p.pictures[j]));
            read.timesMs.push_back(packetTimes[k] + duration * static_cast<double>(j) / static_cast<double>(count));
        }
    }
    if (read.pictures.empty()) {
        why = stopped.empty() ? "it holds no picture" : stopped;
        return std::nullopt;
    }
    read.cutShort = stopped;
    if (codec == TCodec::Mpeg4) {
        const AVCodecParameters& video = *stream->codecpar;
        UnpackMpeg4(read.pictures, read.timesMs,
                    std::span<const uint8_t>(video.extradata, video.extradata ? static_cast<size_t>(video.extradata_size) : 0));
    }
    return read;
}

}  // namespace Lumo::Pack
