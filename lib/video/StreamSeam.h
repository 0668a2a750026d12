#pragma once
// Whether one recording's stream goes on from another's, as the streams number their own
// pictures: the number the first picture of the one carries against those the last pictures of
// the other carry. Times tell a camera's next file from another camera's or from the other pass
// of a repeated hour only as far as their jitter lets them; the numbers do not jitter.
//
// - H.264: frame_num. A picture that is no IDR picture carries the number after that of the
//   last reference picture before it (unless the sequence allows gaps in it).
// - MPEG-2: temporal_reference, counted within a group of pictures; MPEG-4 Part 2: the VOP's
//   time (modulo_time_base and vop_time_increment). Both give each picture its place in display
//   order, and B pictures, which no picture predicts from, come in the order shown: each run
//   fills the places between the last two anchors from the lower up. So b's first pictures
//   (those up to the one after its first anchor) must take, one after the other, the places
//   a's last ones leave next: a B picture the place right above the last one shown below the
//   last anchor, an anchor one above all the places taken once the run below the last anchor
//   is complete, within LongestBRun + 1 places, and the B picture after it the place right
//   above that last anchor. "Right above" is one step of the stream's own spacing: MPEG-2's
//   numbers count every picture; VOP times step as the tail's did (its longest step where a
//   camera's times step unevenly).
// - H.263: TR, stepping as it stepped before.
//
// What the probe read is kept as it stands: a picture's header bits are read with the sequence
// header in force at the other file's end, which the first file cut mid-GOP does not carry.
// Plain values, so that the plan stays a function of what it is given.
#include <cstdint>
#include <vector>

namespace StreamSeam {

enum class TCodec : uint8_t { None, H264, Mpeg4, H263, Mpeg2 };

// The longest run of B pictures between two anchors a stream is taken to hold: ffmpeg's
// encoders write up to 16 (their limit); MPEG-2 and MPEG-4 set no bound.
constexpr int LongestBRun = 16;

// One picture's header as far as the seam reads it.
struct TPicture {
    // H.264: nal_ref_idc (0: not a reference picture); MPEG-2: picture_coding_type (1 I, 2 P,
    // 3 B); MPEG-4: vop_coding_type (0 I, 1 P, 2 B, 3 S).
    uint8_t type = 0;
    bool idr = false;     // H.264
    // MPEG-2: a group of pictures header comes before it; MPEG-4: a group of VOPs header.
    bool group = false;
    // MPEG-2: temporal_reference; H.263: TR.
    uint32_t number = 0;
    // H.264: the slice header's bits after pic_parameter_set_id; MPEG-4: the VOP header's
    // after vop_coding_type. First bit most significant; bitCount of them read.
    uint64_t bits = 0;
    int bitCount = 0;
};

// The sequence header as far as the pictures' numbers need it.
struct TSequence {
    bool known = false;
    int log2MaxFrameNum = 0;        // H.264
    bool separateColourPlanes = false;
    bool frameMbsOnly = true;
    bool gapsAllowed = false;
    int pocType = 0;                // ... pic_order_cnt_type
    int log2MaxPocLsb = 0;          // ... for type 0; 0: not read
    int timeResolution = 0;         // MPEG-4: vop_time_increment_resolution
    int timeBits = 0;               // ... and the bits of vop_time_increment

    bool operator==(const TSequence&) const = default;
};

// One end of a recording's stream.
struct TEnd {
    // At the tail the last one before its pictures; at the head one its first records carry.
    TSequence sequence;
    // The head's first pictures (MPEG-2 and MPEG-4: up to the one after its first anchor), the
    // tail's last ones (MPEG-2: from its group's start, or all read; MPEG-4: from the anchor
    // three back), in stored order.
    std::vector<TPicture> pictures;
    // H.264, where its numbers are wide enough to tell a gap (WideNumbers): the end was read as
    // far as a key picture (the head from its first picture to its first key picture, the tail
    // from its last key picture to its end, each known by the sequence header it carries), and
    // an IDR picture was among those. Numbers count afresh from an IDR picture: a stream of IDR
    // groups repeats them with every group, whatever their width.
    bool keyRead = false;
    bool restart = false;
    // H.264 whose numbers are too narrow to tell alone (KeyPhased): where its key pictures (IDR
    // pictures, and pictures that carry the sequence header) lie, in pictures. The head: how many
    // come before its first key picture; the tail: how many from its last key picture to its
    // end, that one counted; -1 where none was read. And the distance between its two key
    // pictures nearest that end; 0 where it did not read two.
    int toKey = -1;
    int keyDistance = 0;
};

struct TEnds {
    TCodec codec = TCodec::None;
    TEnd head, tail;
};

enum class TVerdict : uint8_t {
    Unknown,   // the syntax says nothing: a fresh start (IDR picture, new group), nothing read
    Follows,   // b's first picture carries the number that comes next after a's last ones
    Breaks,    // ... one that cannot come next
};

// MPEG-2 and MPEG-4: whether the picture is an anchor (I, P or S), not a B picture.
bool Anchor(TCodec codec, const TPicture& p);

// Whether b's stream goes on from a's. Where neither a's tail nor b's head carries the sequence
// header (files shorter than a GOP), `inForce` stands for it: the one its camera's other files
// carry.
TVerdict Seam(const TEnds& a, const TEnds& b, const TSequence& inForce = {});

// How surely b's stream goes on from a's, as its H.264 numbers say:
// - Numbered: its frame_num follows, and where the sequence counts pictures in order
//   (pic_order_cnt_type 0) so does its pic_order_cnt_lsb: it fills a place a's last pictures
//   left below the latest one, or, where none is left, comes after it by no more than a's
//   pictures stepped. The two fields hold at least FieldBits bits together (frame_num alone
//   repeats with every group of pictures a camera closes, and wraps at 16 in many streams);
//   a's tail must show at least two steps of the order to be judged by. frame_num alone in
//   fewer bits (KeyPhased) goes on only where b's first picture, no key picture, also lies
//   where the key pictures put it: a's pictures from its last key picture on and b's before
//   its first make up exactly the distance between key pictures that the ends show (alike
//   where both show one), a distance of at least one round of frame_num, so that a file cut
//   elsewhere in its group, or another camera's at another phase, does not fit. Chance seldom
//   gives it next to a file, but a gap of whole periods of the numbers (or of whole groups)
//   does: the files left out between two of a camera's files, whole groups where each begins
//   with an IDR picture.
// - Proven: besides, no gap can give it: neither file counts afresh (each read at both ends as
//   far as its key pictures, no IDR picture there), and the numbers come round no sooner than
//   every 2^StrongBits pictures (x264's 4 + 6 bits come round every 32 to 96).
enum class TContinuation : uint8_t { None, Numbered, Proven };
constexpr int FieldBits = 10;
constexpr int StrongBits = 10;
TContinuation GoesOn(const TEnds& a, const TEnds& b, const TSequence& inForce = {});

// Whether a sequence's numbers could come round seldom enough to prove a continuation: worth
// reading a file's ends as far as their key pictures.
bool WideNumbers(const TSequence& s);

// Whether a sequence's numbers are too narrow to tell alone, so that where its key pictures lie
// tells with them: worth reading a file's ends as far as their two key pictures nearest them.
bool KeyPhased(const TSequence& s);

} // namespace StreamSeam
