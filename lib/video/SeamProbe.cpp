#include "lib/video/SeamProbe.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "lib/video/H264SliceStart.h"
#include "lib/video/Mpeg4LayerTime.h"
#include "lib/video/StartCodeUnits.h"
#include "umc/h264/H264Bitstream.h"
#include "umc/h264/H264Headers.h"

namespace SeamProbe {

namespace {

using StreamSeam::TCodec;
using StreamSeam::TPicture;
using StreamSeam::TSequence;

// Up to 64 bits from bit `skip` of bytes [from, end) on, first bit most significant.
void TakeBits(const uint8_t* from, const uint8_t* end, int skip, TPicture& p)
{
    p.bits = 0;
    p.bitCount = 0;
    for (int k = 0; k < 64; ++k) {
        const int at = skip + k;
        if (from + at / 8 >= end)
            break;
        p.bits |= static_cast<uint64_t>((from[at / 8] >> (7 - at % 8)) & 1) << (63 - k);
        p.bitCount = k + 1;
    }
}

// The pictures of a record and the sequence header it carries, record after record in stored
// order (a group header may stand in the record before its picture).
class TRecordReader {
public:
    explicit TRecordReader(TCodec codec) : codec(codec) {}

    void Read(const uint8_t* data, int32_t size, std::vector<TPicture>& pictures, std::optional<TSequence>& sequence)
    {
        switch (codec) {
        case TCodec::H264: H264(data, size, pictures, sequence); break;
        case TCodec::Mpeg2: Mpeg2(data, size, pictures); break;
        case TCodec::Mpeg4: Mpeg4(data, size, pictures, sequence); break;
        case TCodec::H263: H263(data, size, pictures); break;
        case TCodec::None: break;
        }
    }

private:
    void H264(const uint8_t* data, int32_t size, std::vector<TPicture>& pictures, std::optional<TSequence>& sequence)
    {
        start_code::H264Regions regions;
        if (!start_code::SplitH264Record(data, size, regions))
            return;
        bool any = false;   // a picture of this record was taken
        for (int i = 0; i < regions.count; ++i) {
            start_code::ForEachUnit(regions.region[i].data, regions.region[i].size, [&](const uint8_t* unit, int32_t length) {
                const int type = unit[0] & 0x1F;
                if (type == 7) {
                    if (const std::optional<TSequence> s = H264Sequence(unit, length))
                        sequence = s;
                } else if (type == 1 || type == 5) {
                    // The fields read lie in the header's first bytes; the slice data is never copied.
                    constexpr int32_t kHeaderBytes = 64;
                    TH264SliceStart start;
                    if (!start.Read(unit, length, kHeaderBytes) || (any && start.header.first_mb_in_slice != 0))
                        return true;
                    any = true;
                    TPicture p;
                    p.type = static_cast<uint8_t>((unit[0] >> 5) & 3);
                    p.idr = type == 5;
                    for (int k = 0; k < 8; ++k) {
                        try {
                            p.bits |= static_cast<uint64_t>(start.bits.GetBits(8)) << (56 - 8 * k);
                            p.bitCount += 8;
                        } catch (const UMC::h264_exception&) {
                            break;
                        }
                    }
                    pictures.push_back(p);
                }
                return true;
            });
        }
    }

    std::optional<TSequence> H264Sequence(const uint8_t* unit, int32_t length)
    {
        try {
            UMC::H264Bitstream bs;
            StartH264Unit(unit, length, words, bs);
            UMC::H264SeqParamSet sps;
            if (bs.GetSequenceParamSet(sps) != UMC::UMC_OK)
                return std::nullopt;
            TSequence s;
            s.known = true;
            s.log2MaxFrameNum = sps.log2_max_frame_num;
            s.separateColourPlanes = sps.separate_colour_plane_flag != 0;
            s.frameMbsOnly = sps.frame_mbs_only_flag != 0;
            s.gapsAllowed = sps.gaps_in_frame_num_value_allowed_flag != 0;
            s.pocType = sps.pic_order_cnt_type;
            s.log2MaxPocLsb = sps.pic_order_cnt_type == 0 ? static_cast<int>(sps.log2_max_pic_order_cnt_lsb) : 0;
            return s;
        } catch (const UMC::h264_exception&) {
            return std::nullopt;   // a damaged set tells nothing
        }
    }

    void Mpeg2(const uint8_t* data, int32_t size, std::vector<TPicture>& pictures)
    {
        start_code::ForEachUnit(data, size, [&](const uint8_t* unit, int32_t length) {
            if (unit[0] == 0xB8) {
                group = true;
            } else if (unit[0] == 0x00 && length >= 3) {
                TPicture p;
                p.number = (static_cast<uint32_t>(unit[1]) << 2) | (unit[2] >> 6);
                p.type = static_cast<uint8_t>((unit[2] >> 3) & 7);
                p.group = group;
                group = false;
                pictures.push_back(p);
            }
            return true;
        });
    }

    void Mpeg4(const uint8_t* data, int32_t size, std::vector<TPicture>& pictures, std::optional<TSequence>& sequence)
    {
        start_code::ForEachUnit(data, size, [&](const uint8_t* unit, int32_t length) {
            const uint8_t code = unit[0];
            if (code >= 0x20 && code <= 0x2F) {
                if (const std::optional<TMpeg4LayerTime> time = ReadMpeg4LayerTime(unit, length)) {
                    TSequence q;
                    q.known = true;
                    q.timeResolution = time->resolution;
                    q.timeBits = time->bits;
                    sequence = q;
                }
            } else if (code == 0xB3) {
                group = true;
            } else if (code == 0xB6 && length >= 2) {
                TPicture p;
                p.type = static_cast<uint8_t>(unit[1] >> 6);
                p.group = group;
                group = false;
                TakeBits(unit + 1, unit + length, 2, p);
                pictures.push_back(p);
            }
            return true;
        });
    }

    static void H263(const uint8_t* data, int32_t size, std::vector<TPicture>& pictures)
    {
        // The picture start code: 0000 0000 0000 0000 1000 00, byte-aligned; TR follows.
        for (int32_t i = 0; i + 3 < size; ++i) {
            if (data[i] == 0 && data[i + 1] == 0 && (data[i + 2] & 0xFC) == 0x80) {
                TPicture p;
                p.number = static_cast<uint32_t>(((data[i + 2] & 3) << 6) | (data[i + 3] >> 2));
                pictures.push_back(p);
                return;
            }
        }
    }

    TCodec codec;
    bool group = false;                // a group header waits for its picture
    std::vector<uint32_t> words;       // one unit unescaped for the H.264 reader
};

// Codings whose places in display order the seam walks: their ends are read as far as runs of
// B pictures reach.
bool Runs(TCodec codec) { return codec == TCodec::Mpeg2 || codec == TCodec::Mpeg4; }

// How many of the last pictures hold the last TailAnchors anchors (all those read, where
// fewer were); the count of anchors among them.
size_t AnchorsBack(TCodec codec, const std::vector<TPicture>& pictures, int* count = nullptr)
{
    int anchors = 0;
    size_t back = 0;
    for (size_t k = pictures.size(); k > 0 && anchors < TailAnchors; --k)
        if (StreamSeam::Anchor(codec, pictures[k - 1])) {
            ++anchors;
            back = pictures.size() - (k - 1);
        }
    if (count)
        *count = anchors;
    return back;
}

bool AnchorsHeld(TCodec codec, const std::vector<TPicture>& pictures)
{
    int count = 0;
    AnchorsBack(codec, pictures, &count);
    return count >= TailAnchors;
}

bool NeedsSequence(TCodec codec) { return codec == TCodec::H264 || codec == TCodec::Mpeg4; }

// Whether pictures [from, to) of a list hold an IDR picture.
bool AnyIdr(const std::vector<TPicture>& pictures, size_t from, size_t to)
{
    return std::any_of(pictures.begin() + static_cast<std::ptrdiff_t>(std::min(from, pictures.size())),
                       pictures.begin() + static_cast<std::ptrdiff_t>(std::min(to, pictures.size())),
                       [](const TPicture& p) { return p.idr; });
}

// MPEG-2 and MPEG-4: how many of a head's first pictures tell where its places lie: up to the
// one after its first anchor (a run of B pictures, the anchor, the first picture of the run it
// ends or the next anchor), or up to a new group; 0 while more are needed.
size_t HeadKept(TCodec codec, const std::vector<TPicture>& pictures)
{
    for (size_t k = 0; k < pictures.size(); ++k) {
        if (k > 0 && pictures[k].group)
            return k;
        if (StreamSeam::Anchor(codec, pictures[k]) && k + 1 < pictures.size())
            return k + 2;
    }
    return pictures.size() >= static_cast<size_t>(HeadPictures) ? static_cast<size_t>(HeadPictures) : 0;
}

// Its first picture (MPEG-2 and MPEG-4: its first pictures, HeadKept); where `toKey`, read on
// (at most TailRecords) as far as its first key picture: one that carries the sequence header,
// or an IDR picture; where its numbers are KeyPhased, on to its second.
StreamSeam::TEnd Head(TCodec codec, int count, const TPayload& payload, bool toKey, const TSequence& tail)
{
    StreamSeam::TEnd head;
    TRecordReader reader(codec);
    std::optional<TSequence> sequence, atFirst;
    std::vector<TPicture> pictures;
    const int records = toKey ? TailRecords : Runs(codec) ? HeadRecords + HeadPictures : HeadRecords;
    for (int at = 0; at < count && at < records; ++at) {
        const uint8_t* data = nullptr;
        int32_t size = 0;
        const size_t before = pictures.size();
        std::optional<TSequence> here;
        if (payload(at, data, size))
            reader.Read(data, size, pictures, here);
        if (here && !head.keyRead)   // the one in force up to its first key picture
            sequence = here;
        if (head.pictures.empty()) {
            head.pictures = pictures;
            atFirst = sequence;
        }
        const bool idr = AnyIdr(pictures, before, pictures.size());
        if (toKey && (here || idr) && pictures.size() > before) {
            if (head.toKey < 0)
                head.toKey = static_cast<int>(before);
            else if (head.keyDistance == 0)
                head.keyDistance = static_cast<int>(before) - head.toKey;
        }
        head.restart = head.restart || (head.keyDistance == 0 && idr);
        head.keyRead = toKey && (sequence || head.restart);
        if (Runs(codec) && !pictures.empty()) {
            const size_t kept = HeadKept(codec, pictures);
            head.pictures.assign(pictures.begin(), pictures.begin() + static_cast<std::ptrdiff_t>(kept > 0 ? kept : pictures.size()));
            if (kept > 0)
                break;
        } else if (const bool phased = StreamSeam::KeyPhased(sequence ? *sequence : tail);
                   !head.pictures.empty() && (!toKey || (head.keyRead && (!phased || head.keyDistance > 0)))) {
            break;
        }
    }
    // The sequence header the head carries from its start: MPEG-4's first pictures read on
    // past a key picture are no part of it.
    if (Runs(codec) ? atFirst : sequence)
        head.sequence = Runs(codec) ? *atFirst : *sequence;
    return head;
}

StreamSeam::TEnd Tail(TCodec codec, int count, const TPayload& payload)
{
    StreamSeam::TEnd tail;
    std::optional<TSequence> sequence;
    std::vector<TPicture> pictures;   // in stored order
    std::vector<size_t> keys;         // the first picture of each key record (a sequence header, an IDR picture)
    int to = count;
    int chunk = TailPictures;
    // H.264 is read back as far as three anchors of the longest run of B pictures its encoders
    // write (16): the order count's steps; KeyPhased numbers as far as two key pictures.
    const int kept = codec == TCodec::H264 ? H264TailPictures : TailPictures;
    const auto enough = [&] {
        const bool group = std::any_of(pictures.begin(), pictures.end(), [](const TPicture& p) { return p.group; });
        const bool phased = codec == TCodec::H264 && sequence && StreamSeam::KeyPhased(*sequence);
        return static_cast<int>(pictures.size()) >= kept && (sequence || !NeedsSequence(codec)) &&
               (codec != TCodec::Mpeg2 || group) && (codec != TCodec::Mpeg4 || AnchorsHeld(codec, pictures)) &&
               (!phased || keys.size() >= 2);
    };
    size_t key = 0;   // the first picture of the record with the last sequence header
    // Back a chunk at a time, each read forward, each four times the one before.
    while (to > 0 && count - to < TailRecords && !enough()) {
        const int from = std::max({0, to - chunk, count - TailRecords});
        TRecordReader reader(codec);
        std::vector<TPicture> found;
        std::vector<size_t> foundKeys;
        std::optional<TSequence> latest;
        size_t latestAt = 0;
        for (int at = from; at < to; ++at) {
            const uint8_t* data = nullptr;
            int32_t size = 0;
            const size_t before = found.size();
            std::optional<TSequence> here;
            if (payload(at, data, size))
                reader.Read(data, size, found, here);
            if (here) {
                latest = here;
                latestAt = before;
            }
            if ((here || AnyIdr(found, before, found.size())) && found.size() > before)
                foundKeys.push_back(before);
        }
        pictures.insert(pictures.begin(), found.begin(), found.end());
        key += found.size();
        for (size_t& k : keys)
            k += found.size();
        keys.insert(keys.begin(), foundKeys.begin(), foundKeys.end());
        if (!sequence && latest) {
            sequence = latest;
            key = latestAt;
        }
        to = from;
        chunk *= 4;
    }
    // Read back as far as the sequence header: its last key picture, and whether it or a
    // picture after it counts afresh.
    if (codec == TCodec::H264) {
        tail.keyRead = sequence.has_value();
        tail.restart = AnyIdr(pictures, key, pictures.size());
        if (!keys.empty())
            tail.toKey = static_cast<int>(pictures.size() - keys.back());
        if (keys.size() >= 2)
            tail.keyDistance = static_cast<int>(keys.back() - keys[keys.size() - 2]);
    }
    // An MPEG-2 tail keeps its group so far, or all that was read of it (a file shorter than
    // a group); an MPEG-4 tail its last TailAnchors anchors and the pictures after them; the
    // others their last pictures.
    size_t keep = std::min<size_t>(pictures.size(), static_cast<size_t>(kept));
    if (codec == TCodec::Mpeg2) {
        const auto start = std::find_if(pictures.rbegin(), pictures.rend(), [](const TPicture& p) { return p.group; });
        keep = start != pictures.rend() ? std::max(keep, static_cast<size_t>(start - pictures.rbegin()) + 1)
                                        : pictures.size();
    } else if (codec == TCodec::Mpeg4) {
        keep = std::max(keep, AnchorsBack(codec, pictures));
    }
    tail.pictures.assign(pictures.end() - static_cast<std::ptrdiff_t>(keep), pictures.end());
    if (sequence)
        tail.sequence = *sequence;
    return tail;
}

} // namespace

StreamSeam::TEnds Read(TCodec codec, int count, const TPayload& payload)
{
    StreamSeam::TEnds ends;
    ends.codec = codec;
    if (codec == TCodec::None || count <= 0)
        return ends;
    ends.tail = Tail(codec, count, payload);
    // Numbers wide enough to prove a continuation are worth the records to the head's first
    // key picture, as the tail is read back to its last; so is a file that shows no sequence
    // header of its own (shorter than a group of pictures: a few records).
    const bool toKey = codec == TCodec::H264 &&
                       (!ends.tail.sequence.known || StreamSeam::WideNumbers(ends.tail.sequence) ||
                        StreamSeam::KeyPhased(ends.tail.sequence));
    ends.head = Head(codec, count, payload, toKey, ends.tail.sequence);
    return ends;
}

} // namespace SeamProbe
