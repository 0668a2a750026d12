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
// begins with none: taking an anchor for one could give up a record whose picture is still to
// come, taking one for none only waits longer.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

enum class TPictureKind { Own, SecondField, None };

class TPictureKindProbe {
public:
    enum class Codec { H264, Mpeg4, Mpeg2 };
    explicit TPictureKindProbe(Codec codec) : codec(codec) {}

    TPictureKind Read(const uint8_t* data, int32_t size);
    // Whether the record Read last begins with an anchor picture.
    bool BeganWithAnchor() const { return anchor; }
    // The stream starts afresh: no field waits for its pair.
    void StartAfresh() { openField.reset(); }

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
    // The H.264 slice header's structure; nothing when its parameter sets are unknown.
    std::optional<Picture> H264Slice(const uint8_t* unit, int32_t length, bool& firstSlice);
    void H264ParameterSet(const uint8_t* unit, int32_t length);

    Codec codec;
    bool anchor = false;   // the record read last begins with an anchor picture
    // A field that began a pair at the end of the last record and waits for its second field.
    std::optional<Picture> openField;

    // H.264 parameter sets, as far as a slice header's field flags need them.
    struct SequenceSet {
        bool separateColourPlanes = false;
        int frameNumBits = 4;
        bool frameMbsOnly = true;
    };
    std::array<std::optional<SequenceSet>, 32> sequenceSets;
    std::array<std::optional<uint8_t>, 256> pictureSets;   // the sequence set each names
    std::vector<uint32_t> words;                           // one unit unescaped for the reader

    // MPEG-4: the bits of vop_time_increment, as the last video object layer header said.
    std::optional<int> vopTimeBits;
};
