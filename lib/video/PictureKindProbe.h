#pragma once
// Tells what a record holds for the screen before it goes into its decoder: a picture of its
// own, the second field of a field pair whose first field the record before held (the pair is
// one picture, shown at the first field's time), or no picture at all (headers alone). The
// picture order keeps a slot on screen only for a record of the first kind, so that a
// picture the decoder cannot give (an open GOP's leading B pictures after a restart) leaves
// its slot to the picture before, while a second field leaves none.
//
// H.264 (one field per record, or both in one) and MPEG-2 field pictures are paired; MPEG-4 has
// no field pictures. A record that cannot be read counts as a picture of its own.
//
// It also tells whether a record begins with an anchor picture (MPEG-2 and MPEG-4: an I, P or
// S picture, coded): the decoders of those codings hold one anchor back behind its run of B
// pictures, however long, so the picture order waits for a record's picture until a picture of
// a later anchor's run came. A B picture, a VOP not coded, or a record that cannot be read
// begins with none, and so does a record that begins with a second field (of an I or P frame
// too: its picture is its first field's record's): taking an anchor for one could give up a
// record whose picture is still to come, taking one for none only waits longer.
//
// A record holds one picture, but a recorder may write two pictures into one record (or a
// damaged record runs into the next): where a record holds a second frame after the first, the
// probe gives where it begins (UnitStarts), so that each goes into the decoder as a record of
// its own. H.264 by the rule a decoder tells the first slice of a new picture with
// (UMC::H264PictureStarts); MPEG-2 at a frame picture's header after a frame picture's slices;
// MPEG-4 at a VOP after a VOP. The headers right before such a picture go with it.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "umc/h264/H264PictureStarts.h"

enum class TPictureKind { Own, SecondField, None };

// Where an H.264 picture stands in display order: its series (the pictures from one IDR picture
// to the next) and its order count in that series.
struct TShownOrder {
    int64_t series = 0;
    int64_t count = 0;
    auto operator<=>(const TShownOrder&) const = default;
};

class TPictureKindProbe {
public:
    enum class Codec { H264, Mpeg4, Mpeg2 };
    explicit TPictureKindProbe(Codec codec) : codec(codec) {}

    TPictureKind Read(const uint8_t* data, int32_t size);
    // Whether the record Read last begins with an anchor picture.
    bool BeganWithAnchor() const { return anchor; }
    // Where, in the record Read last, each picture after the first begins (empty where it holds
    // one). H.264: at the first slice of a frame whose headers tell it from the frame before,
    // or at the access unit delimiter, parameter set or SEI right before that slice; a picture
    // whose first slice is not macroblock 0's (damaged, or its slices sent out of order) is not
    // parted. MPEG-2: at a frame picture's header, or the sequence, group or user data headers
    // right before it, after the slices of a frame picture. MPEG-4: at a VOP, or the headers
    // right before it, after a VOP. Fields are not parted (a record may hold a field pair).
    const std::vector<int32_t>& UnitStarts() const { return unitStarts; }
    // MPEG-4: whether the record Read last holds a coded B-VOP whose time lies outside the times
    // of the two anchors before it (since the stream last started afresh): the stream lost an
    // anchor it was coded on, and no decoder shows it (ours and libavcodec's leave it out).
    bool LostAnchor() const { return lostAnchor; }
    // H.264, where the stream counts the order by pic_order_cnt_lsb: where the first picture of
    // the record Read last stands in display order, as a decoder counts it from the IDR picture
    // before (a picture that resets the count by a memory management command is not seen, nor
    // is a lost IDR picture: the counts then only compare wrongly, never out of bounds).
    std::optional<TShownOrder> ShownOrder() const { return shownOrder; }
    // H.264: whether a picture of the record Read last begins a series whose IDR picture the
    // stream lost: its frame_num goes back where the stream allows no gap, as only an IDR
    // picture in between starts it anew. Its series is counted from there.
    bool LostKey() const { return lostKey; }
    // The stream starts afresh: no field waits for its pair, no anchor is known.
    void StartAfresh()
    {
        openField.reset();
        vopTimes = {};
        orderCount = {};
        ++orderCount.series;
    }

private:
    // A picture's structure: a frame, or a field of one parity.
    struct Picture {
        bool field = false;
        bool bottom = false;
        uint32_t frameNum = 0;   // H.264
        bool idr = false;        // H.264
        bool anchor = false;     // MPEG-2, MPEG-4: an I, P or S picture, coded
        bool operator==(const Picture&) const = default;
    };
    // The pictures of a record in order; each new one is told apart from the slices of the one
    // before. Returns what the record holds.
    class Pictures;
    void ReadH264(const uint8_t* data, int32_t size, Pictures& pictures);
    void ReadMpeg2(const uint8_t* data, int32_t size, Pictures& pictures);
    void ReadMpeg4(const uint8_t* data, int32_t size, Pictures& pictures);
    // Whether a VOP (its unit after the start code) is an anchor: I, P or S, and coded.
    bool Mpeg4Anchor(const uint8_t* vop, int32_t length) const;

    Codec codec;
    bool anchor = false;   // the record read last begins with an anchor picture
    // A field that began a pair at the end of the last record and waits for its second field.
    std::optional<Picture> openField;

    // MPEG-4: the bits of vop_time_increment, as the last video object layer header said.
    std::optional<int> vopTimeBits;
    int vopTimeResolution = 0;
    // MPEG-4 VOP times as a decoder counts them, in ticks: an anchor's from the seconds of the
    // anchor before (or of the group header after it), a B-VOP's from the seconds of the anchor
    // before the last one.
    struct VopTimes {
        int64_t group = 0;                  // the last group header's time
        int64_t seconds = 0, bSeconds = 0;  // the anchors' and the B-VOPs' whole seconds
        int64_t past = 0, future = 0;       // the two last coded anchors' times
        int anchors = 0;                    // coded anchors since the stream started afresh
    };
    VopTimes vopTimes;
    bool lostAnchor = false;   // of the record read last
    // Reads a VOP's time and counts it; whether it is a coded B-VOP outside its anchors.
    bool Mpeg4OutsideAnchors(const uint8_t* vop, int32_t length);
    void Mpeg4Group(const uint8_t* group, int32_t length);
    UMC::H264PictureStarts h264;     // the slice headers read with their parameter sets
    // The order count of H.264 pictures as a decoder derives it: the series, and the count's
    // high part and pic_order_cnt_lsb of the last reference picture.
    struct OrderCount {
        int64_t series = 0;
        int64_t high = 0;
        int64_t lsb = 0;
        std::optional<uint32_t> frameNum;   // of the last reference picture of the series
    };
    OrderCount orderCount;
    std::optional<TShownOrder> shownOrder;   // of the record read last
    bool lostKey = false;                    // of the record read last
    // Counts a picture's first slice; where it stands.
    TShownOrder CountOrder(const UMC::H264SliceHeader& slice, const UMC::H264SeqParamSet& sequence);
    std::vector<int32_t> unitStarts;     // of the record read last
};
