#include "lib/video/PictureKindProbe.h"

#include <algorithm>

#include "lib/video/Mpeg4LayerTime.h"
#include "lib/video/StartCodeUnits.h"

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
            // A second field is part of its first field's picture, whose record was the anchor:
            // taken for one again, it would end the wait of the first field's own record.
            anchor = p.anchor && !second;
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
    lostAnchor = false;
    shownOrder.reset();
    lostKey = false;
    unitStarts.clear();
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
    // A VOP after a VOP begins a picture of its own, with the headers between them: a record
    // holds one VOP, or more where a recorder joined records (or packed a B-VOP behind its anchor).
    bool vopBefore = false;
    int32_t opener = -1;   // where the first header since the VOP before begins; -1: none came
    start_code::ForEachUnit(data, size, [&](const uint8_t* unit, int32_t length) {
        pictures.SawUnit();
        const uint8_t code = unit[0];
        const auto at = static_cast<int32_t>(unit - data) - 3;
        if (code <= 0x2F || code == 0xB0 || code == 0xB2 || code == 0xB3 || code == 0xB5) {
            if (vopBefore && opener < 0)
                opener = at;
        }
        if (code >= 0x20 && code <= 0x2F) {
            if (const std::optional<TMpeg4LayerTime> time = ReadMpeg4LayerTime(unit, length)) {
                vopTimeBits = time->bits;
                vopTimeResolution = time->resolution;
            }
        } else if (code == 0xB3) {
            Mpeg4Group(unit, length);
        } else if (code == 0xB6) {
            lostAnchor = Mpeg4OutsideAnchors(unit, length) || lostAnchor;
            if (vopBefore)
                unitStarts.push_back(opener >= 0 ? opener : at);
            vopBefore = true;
            opener = -1;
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

namespace {

// Reads bits of a unit after its start code; zeros past its end.
class UnitBits {
public:
    UnitBits(const uint8_t* unit, int32_t length) : unit(unit), end(int64_t {length} * 8) {}
    int Bit()
    {
        const int value = at < end ? (unit[at / 8] >> (7 - at % 8)) & 1 : 0;
        ++at;
        return value;
    }
    int64_t Bits(int n)
    {
        int64_t v = 0;
        for (int k = 0; k < n; ++k)
            v = (v << 1) | Bit();
        return v;
    }
    bool Within() const { return at <= end; }

private:
    const uint8_t* unit;
    int64_t end;
    int64_t at = 8;   // past the start code's last byte
};

}  // namespace

void TPictureKindProbe::Mpeg4Group(const uint8_t* group, int32_t length)
{
    UnitBits r(group, length);
    const int64_t hours = r.Bits(5), minutes = r.Bits(6);
    r.Bit();   // marker
    const int64_t seconds = r.Bits(6);
    if (r.Within())
        vopTimes.group = (hours * 3600 + minutes * 60 + seconds) * vopTimeResolution;
}

bool TPictureKindProbe::Mpeg4OutsideAnchors(const uint8_t* vop, int32_t length)
{
    if (!vopTimeBits || vopTimeResolution <= 0)
        return false;
    UnitBits r(vop, length);
    const int64_t type = r.Bits(2);
    int64_t modulo = 0;
    while (r.Within() && r.Bit() == 1)
        ++modulo;
    r.Bit();   // marker
    const int64_t increment = r.Bits(*vopTimeBits);
    r.Bit();   // marker
    const bool coded = r.Bit() == 1;
    if (!r.Within())
        return false;
    VopTimes& v = vopTimes;
    if (type == 2) {
        const int64_t t = v.bSeconds + modulo * vopTimeResolution + increment;
        return coded && v.anchors > 1 && (t <= v.past || t >= v.future);
    }
    v.seconds = std::max(v.seconds, v.group);
    // Anchors come in the order they are shown, as the decoder takes them: one at or before the
    // last counts from the seconds after (a lost record carried their step).
    const int64_t step = modulo * vopTimeResolution + increment;
    if (coded && v.anchors > 0 && v.seconds + step <= v.future)
        v.seconds += ((v.future - v.seconds - step) / vopTimeResolution + 1) * vopTimeResolution;
    v.bSeconds = std::max(v.bSeconds, v.seconds);
    const int64_t t = v.seconds + step;
    if (modulo != 0)
        v.seconds = t - increment;
    // A not-coded anchor repeats the one before and is a reference at its own time; one at a
    // time already known is a placeholder (a packed B-VOP's), and no anchor.
    if (coded || (t != v.future && t != v.past)) {
        v.past = v.future;
        v.future = t;
        ++v.anchors;
    }
    return false;
}

namespace {

// Units that open an access unit when they come after a picture's slices: SEI, sequence and
// picture parameter sets, the delimiter, and the reserved types 14 to 18.
bool OpensUnit(int type) { return (type >= 6 && type <= 9) || (type >= 14 && type <= 18); }

}  // namespace

void TPictureKindProbe::ReadH264(const uint8_t* data, int32_t size, Pictures& pictures)
{
    start_code::H264Regions regions;
    if (!start_code::SplitH264Record(data, size, regions))
        return;
    // The slice before (of the picture being read) and where the units that would open the
    // next access unit began since.
    std::optional<UMC::H264SliceHeader> before;
    int32_t opener = -1;   // -1: none since
    bool orderUnknown = false;   // a slice before the record's first picture's came unread
    for (int i = 0; i < regions.count; ++i) {
        const start_code::Region& region = regions.region[i];
        const bool accessUnit = i + 1 == regions.count;   // the prefix's entries are parameter sets alone
        // Where a unit begins: its start code, with the leading zero byte of a four-byte one.
        auto startOf = [&](const uint8_t* unit) {
            int32_t at = static_cast<int32_t>(unit - data) - 3;
            return at > region.data - data && data[at - 1] == 0 ? at - 1 : at;
        };
        start_code::ForEachUnit(region.data, region.size, [&](const uint8_t* unit, int32_t length) {
            pictures.SawUnit();
            const int type = unit[0] & 0x1F;
            if (type == 7 || type == 8)
                h264.ParameterSet(unit, length);
            if (OpensUnit(type) && before && opener < 0)
                opener = startOf(unit);
            if (type != 1 && type != 2 && type != 5)   // partition A opens with the slice header
                return true;
            const std::optional<UMC::H264SliceHeader> h = h264.Slice(unit, length);
            if (!h) {
                orderUnknown = true;
                pictures.Add(Picture {}, true);
                opener = -1;
                return true;
            }
            const bool firstSlice = h->first_mb_in_slice == 0;
            const UMC::H264SeqParamSet* sequence = h264.SequenceOf(*h);
            if (!sequence || sequence->pic_order_cnt_type != 0)
                orderUnknown = true;
            else if (firstSlice || !before) {
                const TShownOrder shown = CountOrder(*h, *sequence);
                if (!before && !orderUnknown)
                    shownOrder = shown;
            }
            if (before && accessUnit && firstSlice && !h->field_pic_flag && !before->field_pic_flag &&
                h264.NewPicture(*before, *h))
                unitStarts.push_back(opener >= 0 ? opener : startOf(unit));
            before = h;
            opener = -1;
            pictures.Add(Picture {h->field_pic_flag != 0, h->bottom_field_flag != 0, h->frame_num, h->nal_unit_type == 5},
                         firstSlice);
            return true;
        });
    }
}

TShownOrder TPictureKindProbe::CountOrder(const UMC::H264SliceHeader& slice, const UMC::H264SeqParamSet& sequence)
{
    OrderCount& c = orderCount;
    const uint32_t maxLsb = sequence.MaxPicOrderCntLsb;
    const uint32_t maxFrameNum = 1u << sequence.log2_max_frame_num;
    // frame_num steps by one after each reference picture and starts anew at an IDR picture
    // alone: the picture after an IDR picture has frame_num 1, and one that has it after a
    // reference picture with another than 0, where no gap is allowed, follows a lost IDR picture
    // (a lost reference picture leaves a gap forward; a damaged header may read as any number,
    // so no other step back counts).
    const bool goesBack = slice.nal_unit_type != 5 && c.frameNum && !sequence.gaps_in_frame_num_value_allowed_flag &&
                          slice.frame_num == 1 && *c.frameNum > 1 && (*c.frameNum + 1) % maxFrameNum != 1;
    lostKey = lostKey || goesBack;
    if (slice.nal_unit_type == 5 || goesBack) {
        ++c.series;
        c.high = 0;
        c.lsb = 0;
    }
    if (slice.nal_ref_idc != 0)
        c.frameNum = slice.frame_num;
    // The count's high part steps by a whole cycle of pic_order_cnt_lsb where the low part wraps.
    const int64_t lsb = slice.pic_order_cnt_lsb;
    const int64_t max = maxLsb;
    int64_t high = c.high;
    if (lsb < c.lsb && c.lsb - lsb >= max / 2)
        high += max;
    else if (lsb > c.lsb && lsb - c.lsb > max / 2)
        high -= max;
    if (slice.nal_ref_idc != 0) {
        c.high = high;
        c.lsb = lsb;
    }
    return {c.series, high + lsb};
}

void TPictureKindProbe::ReadMpeg2(const uint8_t* data, int32_t size, Pictures& pictures)
{
    // A picture's structure stands in its coding extension; a picture without one (MPEG-1) is
    // a frame.
    // picture_coding_type: 1 I, 2 P, 3 B, 4 D (MPEG-1's DC pictures, which nothing reorders).
    // A frame picture after a frame picture's slices begins a unit of its own, at the headers
    // before it (sequence, group, user data); a field goes with its pair, as the record holds it.
    std::optional<Picture> pending;
    bool picture = false;             // a picture header came
    bool slices = false;              // the picture before has slices
    bool fieldBefore = false;         // the picture before is a field
    int32_t opener = -1;   // where the first header since the slices of the picture before begins
    int32_t starts = -1;   // where the pending picture's unit would begin; -1: with the one before
    const auto resolve = [&] {
        if (starts >= 0 && !fieldBefore && !pending->field)
            unitStarts.push_back(starts);
        fieldBefore = pending->field;
        picture = true;
        pictures.Add(*pending, true);
        pending.reset();
        starts = -1;
    };
    start_code::ForEachUnit(data, size, [&](const uint8_t* unit, int32_t length) {
        pictures.SawUnit();
        const uint8_t code = unit[0];
        const auto at = static_cast<int32_t>(unit - data) - 3;
        if (code == 0x00 || code == 0xB2 || code == 0xB3 || code == 0xB5 || code == 0xB8) {
            if (slices && opener < 0)
                opener = at;
        }
        if (code == 0x00) {
            if (pending)
                resolve();
            if (slices)
                starts = opener >= 0 ? opener : at;
            slices = false;
            opener = -1;
            const int type = length >= 3 ? (unit[2] >> 3) & 7 : 0;
            pending = Picture {};
            pending->anchor = type == 1 || type == 2 || type == 4;
        } else if (pending && code == 0xB5 && length >= 4 && (unit[1] >> 4) == 8) {
            const int structure = unit[3] & 3;   // 1 top field, 2 bottom field, 3 frame
            pending->field = structure == 1 || structure == 2;
            pending->bottom = structure == 2;
            resolve();
        } else if (code >= 0x01 && code <= 0xAF) {
            if (pending)
                resolve();
            slices = picture;
            opener = -1;
        }
        return true;
    });
    if (pending)
        resolve();
}
