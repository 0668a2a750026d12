#include "lib/video/PictureKindProbe.h"

#include <algorithm>

#include "lib/video/H264SliceStart.h"
#include "lib/video/Mpeg4LayerTime.h"
#include "lib/video/StartCodeUnits.h"
#include "umc/h264/H264Bitstream.h"
#include "umc/h264/H264Headers.h"

// Follows the pictures of one record; a field pairs with an open field of the other parity (and,
// in H.264, the same frame number; an IDR second field only after an IDR first).
class TPictureKindProbe::Pictures {
public:
    explicit Pictures(std::optional<Picture>& open) : open(open) {}

    // A slice or header of a picture; starts: it begins a picture whatever its structure.
    void Add(const Picture& p, bool starts)
    {
        if (current && !starts && *current == p)
            return;
        current = p;
        const bool second = p.field && open && open->bottom != p.bottom && open->frameNum == p.frameNum &&
                            (!p.idr || open->idr);
        if (!kind) {
            kind = second ? TPictureKind::SecondField : TPictureKind::Own;
            anchor = p.anchor;
        }
        open = p.field && !second ? std::optional<Picture>(p) : std::nullopt;
    }
    void SawUnit() { sawUnit = true; }
    // A record whose units could not be found at all is taken for a picture.
    TPictureKind Kind() const { return kind.value_or(sawUnit ? TPictureKind::None : TPictureKind::Own); }
    bool BeganWithAnchor() const { return anchor; }

private:
    std::optional<Picture>& open;
    std::optional<Picture> current;
    std::optional<TPictureKind> kind;
    bool anchor = false;   // the record's first picture is an anchor
    bool sawUnit = false;
};

TPictureKind TPictureKindProbe::Read(const uint8_t* data, int32_t size)
{
    anchor = false;
    if (!data || size <= 0)
        return TPictureKind::Own;
    Pictures pictures(openField);
    switch (codec) {
    case Codec::H264: ReadH264(data, size, pictures); break;
    case Codec::Mpeg2: ReadMpeg2(data, size, pictures); break;
    case Codec::Mpeg4: ReadMpeg4(data, size, pictures); break;
    }
    anchor = pictures.BeganWithAnchor();
    return pictures.Kind();
}

void TPictureKindProbe::ReadMpeg4(const uint8_t* data, int32_t size, Pictures& pictures)
{
    start_code::ForEachUnit(data, size, [&](const uint8_t* unit, int32_t length) {
        pictures.SawUnit();
        if (unit[0] >= 0x20 && unit[0] <= 0x2F) {
            if (const std::optional<TMpeg4LayerTime> time = ReadMpeg4LayerTime(unit, length))
                vopTimeBits = time->bits;
        } else if (unit[0] == 0xB6) {
            Picture p;   // a video object plane
            p.anchor = Mpeg4Anchor(unit, length);
            pictures.Add(p, true);
        }
        return true;
    });
}

bool TPictureKindProbe::Mpeg4Anchor(const uint8_t* vop, int32_t length) const
{
    // vop_coding_type, modulo_time_base (ones ended by a zero), a marker, vop_time_increment, a
    // marker, vop_coded.
    int64_t at = 8;
    const int64_t end = int64_t {length} * 8;
    const auto bit = [&] {
        const int value = at < end ? (vop[at / 8] >> (7 - at % 8)) & 1 : 0;
        ++at;
        return value;
    };
    if (at + 2 > end)
        return false;
    const int type = (bit() << 1) | bit();
    if (type == 2)
        return false;   // a B VOP
    if (!vopTimeBits)
        return true;    // no layer header read: the type alone
    while (at < end && bit() == 1) {
    }
    at += 1 + *vopTimeBits + 1;
    return at < end && bit() == 1;
}

void TPictureKindProbe::ReadH264(const uint8_t* data, int32_t size, Pictures& pictures)
{
    start_code::H264Regions regions;
    if (!start_code::SplitH264Record(data, size, regions))
        return;
    for (int i = 0; i < regions.count; ++i) {
        start_code::ForEachUnit(regions.region[i].data, regions.region[i].size, [&](const uint8_t* unit, int32_t length) {
            pictures.SawUnit();
            const int type = unit[0] & 0x1F;
            if (type == 7 || type == 8) {
                H264ParameterSet(unit, length);
            } else if (type == 1 || type == 2 || type == 5) {   // partition A opens with the slice header
                bool firstSlice = true;
                const std::optional<Picture> p = H264Slice(unit, length, firstSlice);
                pictures.Add(p.value_or(Picture {}), firstSlice || !p);
            }
            return true;
        });
    }
}

void TPictureKindProbe::H264ParameterSet(const uint8_t* unit, int32_t length)
{
    try {
        UMC::H264Bitstream bs;
        if (StartH264Unit(unit, length, words, bs) == 7) {
            UMC::H264SeqParamSet sps;
            if (bs.GetSequenceParamSet(sps) == UMC::UMC_OK && sps.seq_parameter_set_id < sequenceSets.size())
                sequenceSets[sps.seq_parameter_set_id] =
                    SequenceSet {sps.separate_colour_plane_flag != 0, sps.log2_max_frame_num, sps.frame_mbs_only_flag != 0};
        } else {
            UMC::H264PicParamSet pps;
            if (bs.GetPictureParamSetPart1(pps) == UMC::UMC_OK && pps.pic_parameter_set_id < pictureSets.size())
                pictureSets[pps.pic_parameter_set_id] = pps.seq_parameter_set_id;
        }
    } catch (const UMC::h264_exception&) {
        // A damaged set is left out; the slices naming it count as pictures of their own.
    }
}

std::optional<TPictureKindProbe::Picture> TPictureKindProbe::H264Slice(const uint8_t* unit, int32_t length,
                                                                       bool& firstSlice)
{
    // The fields read lie in the header's first few bytes; the slice data is never copied.
    constexpr int32_t kHeaderBytes = 64;
    TH264SliceStart start;
    if (!start.Read(unit, length, kHeaderBytes))
        return std::nullopt;
    firstSlice = start.header.first_mb_in_slice == 0;
    const std::optional<uint8_t>& pps = pictureSets[start.header.pic_parameter_set_id];
    if (!pps || !sequenceSets[*pps])
        return std::nullopt;
    const SequenceSet& sps = *sequenceSets[*pps];
    try {
        UMC::H264Bitstream& bs = start.bits;
        Picture p;
        p.idr = start.nalType == 5;
        if (sps.separateColourPlanes)
            bs.GetBits(2);
        p.frameNum = bs.GetBits(sps.frameNumBits);
        if (!sps.frameMbsOnly) {
            p.field = bs.Get1Bit() != 0;
            p.bottom = p.field && bs.Get1Bit() != 0;
        }
        return p;
    } catch (const UMC::h264_exception&) {
        return std::nullopt;
    }
}

void TPictureKindProbe::ReadMpeg2(const uint8_t* data, int32_t size, Pictures& pictures)
{
    // A picture's structure stands in its coding extension; a picture without one (MPEG-1) is
    // a frame.
    // picture_coding_type: 1 I, 2 P, 3 B, 4 D (MPEG-1's DC pictures, which nothing reorders).
    std::optional<Picture> pending;
    start_code::ForEachUnit(data, size, [&](const uint8_t* unit, int32_t length) {
        pictures.SawUnit();
        const uint8_t code = unit[0];
        if (code == 0x00) {
            if (pending)
                pictures.Add(*pending, true);
            const int type = length >= 3 ? (unit[2] >> 3) & 7 : 0;
            pending = Picture {};
            pending->anchor = type == 1 || type == 2 || type == 4;
        } else if (pending && code == 0xB5 && length >= 4 && (unit[1] >> 4) == 8) {
            const int structure = unit[3] & 3;   // 1 top field, 2 bottom field, 3 frame
            pending->field = structure == 1 || structure == 2;
            pending->bottom = structure == 2;
            pictures.Add(*pending, true);
            pending.reset();
        } else if (pending && code >= 0x01 && code <= 0xAF) {
            pictures.Add(*pending, true);
            pending.reset();
        }
        return true;
    });
    if (pending)
        pictures.Add(*pending, true);
}
