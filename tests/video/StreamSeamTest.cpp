// Whether one file's stream goes on from another's by the numbers its pictures carry: a table
// per coding of a file's last pictures and the next file's first one, with the verdict the
// coding's rule gives (H.264 frame_num, MPEG-2 temporal_reference, MPEG-4 VOP times, H.263 TR).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/video/StreamSeam.h"
#include "tests/support/SeamPictures.h"

using namespace StreamSeam;
using seam_test::H264Picture;
using seam_test::Mpeg4Vop;

namespace {

struct Case {
    std::string name;
    TEnds a, b;
    TVerdict expected;
};

std::string Name(TVerdict v)
{
    return v == TVerdict::Follows ? "follows" : v == TVerdict::Breaks ? "breaks" : "unknown";
}

void Expect(const std::vector<Case>& cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(Name(Seam(c.a, c.b)), Name(c.expected)) << c.name;
}

TSequence H264Sequence(int log2MaxFrameNum = 4, int log2MaxPocLsb = 0)
{
    TSequence s;
    s.known = true;
    s.log2MaxFrameNum = log2MaxFrameNum;
    s.log2MaxPocLsb = log2MaxPocLsb;
    return s;
}

// A tail of reference pictures (frame numbers), or with non-reference ones (negative: that
// picture's number, not a reference picture).
TEnds H264Tail(const std::vector<int>& numbers, const TSequence& s = H264Sequence())
{
    TEnds e;
    e.codec = TCodec::H264;
    e.tail.sequence = s;
    for (const int n : numbers)
        e.tail.pictures.push_back(H264Picture(static_cast<uint32_t>(n < 0 ? -n : n), s, n >= 0, false));
    return e;
}

TEnds H264Head(int number, bool idr = false, const TSequence& s = H264Sequence(), bool carriesSequence = false)
{
    TEnds e;
    e.codec = TCodec::H264;
    if (carriesSequence)
        e.head.sequence = s;
    e.head.pictures.push_back(H264Picture(static_cast<uint32_t>(number), s, true, idr));
    return e;
}

TEST(StreamSeam, H264FrameNumberAfterTheLastReferencePicture)
{
    TSequence gaps = H264Sequence();
    gaps.gapsAllowed = true;
    TSequence colourPlanes = H264Sequence(8);
    colourPlanes.separateColourPlanes = true;
    TEnds unknown = H264Tail({3, 4, 5});
    unknown.tail.sequence = {};
    Expect({
        {"next number", H264Tail({3, 4, 5}), H264Head(6), TVerdict::Follows},
        {"one skipped", H264Tail({3, 4, 5}), H264Head(7), TVerdict::Breaks},
        {"the same again", H264Tail({3, 4, 5}), H264Head(5), TVerdict::Breaks},
        {"wraps", H264Tail({14, 15}), H264Head(0), TVerdict::Follows},
        {"after B pictures that are no reference", H264Tail({4, 5, -6, -6}), H264Head(6), TVerdict::Follows},
        {"a B picture after them", H264Tail({4, 5, -6}), H264Head(6), TVerdict::Follows},
        {"IDR: starts afresh", H264Tail({3, 4, 5}), H264Head(0, true), TVerdict::Unknown},
        {"gaps allowed", H264Tail({3, 4, 5}, gaps), H264Head(7, false, gaps), TVerdict::Unknown},
        {"wider numbers", H264Tail({200, 201}, H264Sequence(8)), H264Head(202, false, H264Sequence(8)), TVerdict::Follows},
        {"wider numbers, another", H264Tail({200, 201}, H264Sequence(8)), H264Head(18, false, H264Sequence(8)),
         TVerdict::Breaks},
        {"separate colour planes", H264Tail({9}, colourPlanes), H264Head(10, false, colourPlanes), TVerdict::Follows},
        {"no sequence header known", unknown, H264Head(6), TVerdict::Unknown},
        {"the next file's own sequence header", unknown, H264Head(6, false, H264Sequence(), true), TVerdict::Follows},
        {"no reference picture in the tail", H264Tail({-6, -6}), H264Head(6), TVerdict::Unknown},
    });
    // Neither file carries the sequence header (both shorter than a group of pictures): the one
    // in force, which the camera's other files carry, reads them.
    EXPECT_EQ(Name(Seam(unknown, H264Head(6), H264Sequence())), "follows");
    EXPECT_EQ(Name(Seam(unknown, H264Head(7), H264Sequence())), "breaks");
    // A header either file carries comes first.
    EXPECT_EQ(Name(Seam(H264Tail({200, 201}, H264Sequence(8)), H264Head(202, false, H264Sequence(8)), H264Sequence())),
              "follows");
}

// Pictures of an MPEG-2 stream: a letter for the type and the temporal reference; a '|' before
// a picture puts a group header before it.
TEnds Mpeg2(const std::string& pictures, bool head)
{
    TEnds e;
    e.codec = TCodec::Mpeg2;
    std::vector<TPicture>& list = head ? e.head.pictures : e.tail.pictures;
    bool group = false;
    for (size_t k = 0; k < pictures.size(); ++k) {
        const char c = pictures[k];
        if (c == '|') {
            group = true;
        } else if (c == 'I' || c == 'P' || c == 'B') {
            TPicture p;
            p.type = c == 'I' ? 1 : c == 'P' ? 2 : 3;
            p.group = group;
            group = false;
            p.number = static_cast<uint32_t>(std::stoi(pictures.substr(k + 1)));
            list.push_back(p);
        }
    }
    return e;
}

TEST(StreamSeam, Mpeg2TemporalReferenceWithinTheGroup)
{
    const TEnds tail = Mpeg2("|I2 B0 B1 P5 B3 B4", false);
    const TEnds anchorLast = Mpeg2("|I2 B0 B1 P5 B3 B4 P8", false);
    Expect({
        {"the next anchor", tail, Mpeg2("P8", true), TVerdict::Follows},
        {"an anchor number taken", tail, Mpeg2("P5", true), TVerdict::Breaks},
        {"an anchor too far on", tail, Mpeg2("P23", true), TVerdict::Breaks},
        {"an anchor whose run shows the last anchor before it", tail, Mpeg2("P20 B6", true), TVerdict::Follows},
        {"an anchor whose run shows another before it", tail, Mpeg2("P20 B16", true), TVerdict::Breaks},
        {"an anchor below the group's", tail, Mpeg2("P4", true), TVerdict::Breaks},
        {"B pictures before the last anchor", anchorLast, Mpeg2("B6", true), TVerdict::Follows},
        {"a B picture after it", anchorLast, Mpeg2("B9", true), TVerdict::Breaks},
        {"a B picture before the anchor before", anchorLast, Mpeg2("B4", true), TVerdict::Breaks},
        {"a new group", tail, Mpeg2("|I0", true), TVerdict::Unknown},
        {"an open group's B pictures after its I picture", Mpeg2("P14 B12 B13 |I2", false), Mpeg2("B0", true),
         TVerdict::Follows},
    });
}

TSequence Mpeg4Sequence()
{
    TSequence s;
    s.known = true;
    s.timeResolution = 25;
    s.timeBits = 5;
    return s;
}

// VOPs: type letter, then seconds on from the time base it counts from, '.', increment.
TEnds Mpeg4(const std::vector<std::string>& vops, bool head, bool sequenceKnown = true)
{
    TEnds e;
    e.codec = TCodec::Mpeg4;
    if (sequenceKnown)
        (head ? e.head : e.tail).sequence = Mpeg4Sequence();
    for (const std::string& v : vops) {
        const uint8_t type = v[0] == 'I' ? 0 : v[0] == 'P' ? 1 : 2;
        const size_t dot = v.find('.');
        (head ? e.head : e.tail)
            .pictures.push_back(Mpeg4Vop(type, std::stoi(v.substr(1, dot - 1)), static_cast<uint32_t>(std::stoi(v.substr(dot + 1))),
                                         Mpeg4Sequence()));
    }
    return e;
}

TEST(StreamSeam, Mpeg4VopTimesGoOn)
{
    // I0 P3 B1 B2 P6 B4 B5 in stored order, 25 a second.
    const TEnds tail = Mpeg4({"I0.0", "P0.3", "B0.1", "B0.2", "P0.6", "B0.4", "B0.5"}, false);
    const TEnds anchorLast = Mpeg4({"I0.0", "P0.3", "B0.1", "B0.2", "P0.6"}, false);
    // Across a second: P24 B22 B23, then P2 of the next second.
    const TEnds secondEnds = Mpeg4({"I0.18", "P0.21", "B0.19", "B0.20", "P0.24", "B0.22", "B0.23"}, false);
    Expect({
        {"the next anchor", tail, Mpeg4({"P0.9"}, true, false), TVerdict::Follows},
        {"an anchor a second later", tail, Mpeg4({"P1.9"}, true, false), TVerdict::Breaks},
        {"an anchor at a time given", tail, Mpeg4({"P0.5"}, true, false), TVerdict::Breaks},
        {"a B VOP between the last anchors", anchorLast, Mpeg4({"B0.4"}, true, false), TVerdict::Follows},
        {"a B VOP after the last anchor", anchorLast, Mpeg4({"B0.7"}, true, false), TVerdict::Breaks},
        {"into the next second", secondEnds, Mpeg4({"P1.2"}, true, false), TVerdict::Follows},
        {"the same increment, a second early", secondEnds, Mpeg4({"P0.2"}, true, false), TVerdict::Breaks},
        {"no layer header known", Mpeg4({"I0.0", "P0.3"}, false, false), Mpeg4({"P0.6"}, true, false),
         TVerdict::Unknown},
    });
}

// A stream of runs of B pictures as ffmpeg writes them: an I picture, then each anchor followed
// by the run shown before it, in stored order: whether each is an anchor, and its place in
// display order (from `first` on).
struct Layout {
    std::vector<bool> anchor;
    std::vector<int> place;
};

Layout Runs(int run, int count, int first = 0)
{
    Layout l;
    l.anchor.push_back(true);
    l.place.push_back(first);
    for (int before = first; static_cast<int>(l.place.size()) < count; before += run + 1) {
        l.anchor.push_back(true);
        l.place.push_back(before + run + 1);
        for (int b = 1; b <= run && static_cast<int>(l.place.size()) < count; ++b) {
            l.anchor.push_back(false);
            l.place.push_back(before + b);
        }
    }
    return l;
}

// Pictures [from, to) of a layout as MPEG-2 pictures of one group, or as MPEG-4 VOPs at 25 a
// second (their seconds counted as the syntax counts them, from the stream's start).
std::vector<TPicture> Pictures(TCodec codec, const Layout& l, size_t from, size_t to)
{
    std::vector<TPicture> all;
    int lastSecond = 0, secondBefore = 0;   // of the last anchor, and of the one before it
    for (size_t k = 0; k < l.place.size(); ++k) {
        const int second = l.place[k] / 25;
        if (codec == TCodec::Mpeg2) {
            TPicture p;
            p.type = l.anchor[k] ? (k == 0 ? 1 : 2) : 3;
            p.number = static_cast<uint32_t>(l.place[k]);
            p.group = k == 0;
            all.push_back(p);
        } else if (l.anchor[k]) {
            all.push_back(Mpeg4Vop(k == 0 ? 0 : 1, second - lastSecond, static_cast<uint32_t>(l.place[k] % 25), Mpeg4Sequence()));
            secondBefore = lastSecond;
            lastSecond = second;
        } else {
            all.push_back(Mpeg4Vop(2, second - secondBefore, static_cast<uint32_t>(l.place[k] % 25), Mpeg4Sequence()));
        }
    }
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.begin() + static_cast<std::ptrdiff_t>(std::min(to, all.size()))};
}

TEnds Ends(TCodec codec, const std::vector<TPicture>& pictures, bool head)
{
    TEnds e;
    e.codec = codec;
    (head ? e.head : e.tail).pictures = pictures;
    if (codec == TCodec::Mpeg4)
        (head ? e.head : e.tail).sequence = Mpeg4Sequence();
    return e;
}

// Runs of 16 B pictures, the longest ffmpeg writes, cut at every picture of three runs: the next
// file goes on; with one picture left out, a whole run and its anchor, or the last picture sent
// again, it does not. The next file read as the probe reads it: up to the picture after its
// first anchor.
TEST(StreamSeam, LongRunsGoOnAtEveryCutAndNoPictureLeftOutGoesUnseen)
{
    for (const TCodec codec : {TCodec::Mpeg2, TCodec::Mpeg4}) {
        const Layout l = Runs(16, 120);
        for (size_t cut = 20; cut < 75; ++cut) {
            const std::string at = (codec == TCodec::Mpeg2 ? "MPEG-2" : "MPEG-4") + std::string(", cut before ") +
                                   std::to_string(cut);
            const TEnds a = Ends(codec, Pictures(codec, l, 0, cut), false);
            const auto next = [&](size_t from) { return Ends(codec, Pictures(codec, l, from, from + 18), true); };
            EXPECT_EQ(Name(Seam(a, next(cut))), "follows") << at;
            for (const size_t left : {1, 2, 16, 17})
                EXPECT_EQ(Name(Seam(a, next(cut + left))), "breaks") << at << ", " << left << " left out";
            EXPECT_EQ(Name(Seam(a, next(cut - 1))), "breaks") << at << ", the last sent again";
        }
    }
}

// The next anchor's place swept past the last anchor, alone (a file of one picture) or with the
// first picture of its run: alone it goes on within the reach of a run of 16 B pictures (17
// places), with its run only where that run starts right above the last anchor. After a run
// begun, the next B picture goes on only right above the last one.
TEST(StreamSeam, TheNextAnchorLiesWithinTheReachOfARun)
{
    for (const TCodec codec : {TCodec::Mpeg2, TCodec::Mpeg4}) {
        const Layout l = Runs(16, 52);   // ends with the run below the anchor at 51, complete
        const TEnds a = Ends(codec, Pictures(codec, l, 0, l.place.size()), false);
        const int last = 51;
        for (int place = last + 1; place <= last + 20; ++place) {
            Layout alone {{true}, {place}};
            Layout run {{true, false}, {place, last + 1}};
            const auto head = [&](const Layout& h) {
                Layout whole = l;
                whole.anchor.insert(whole.anchor.end(), h.anchor.begin(), h.anchor.end());
                whole.place.insert(whole.place.end(), h.place.begin(), h.place.end());
                return Ends(codec, Pictures(codec, whole, l.place.size(), whole.place.size()), true);
            };
            EXPECT_EQ(Name(Seam(a, head(alone))), place <= last + 17 ? "follows" : "breaks") << place;
            EXPECT_EQ(Name(Seam(a, head(run))), place <= last + 17 && place > last + 1 ? "follows" : "breaks") << place;
            Layout wrongRun {{true, false}, {place, last + 2}};
            EXPECT_EQ(Name(Seam(a, head(wrongRun))), "breaks") << place;
        }
        // Cut after the anchor at 68 and its first three B pictures (52 .. 54).
        const Layout begun = Runs(16, 56);
        const TEnds b = Ends(codec, Pictures(codec, begun, 0, begun.place.size()), false);
        for (int place = 50; place <= 70; ++place) {
            Layout whole = begun;
            whole.anchor.push_back(false);
            whole.place.push_back(place);
            EXPECT_EQ(Name(Seam(b, Ends(codec, Pictures(codec, whole, begun.place.size(), whole.place.size()), true))),
                      place == 55 ? "follows" : "breaks")
                << place;
        }
    }
}

// A camera whose VOP times step unevenly (a picture dropped now and then: 40 and 80 ms, on a
// clock of 1000 a second) goes on where the next B VOP lies within the longest step its last
// pictures took, not beyond.
TEST(StreamSeam, UnevenVopTimesGoOnWithinTheLongestStep)
{
    TSequence s;
    s.known = true;
    s.timeResolution = 1000;
    s.timeBits = 10;
    // Stored I0 P160 B40 B120 (80 after 40: one dropped) P320 B200 B240 B280, ms.
    std::vector<TPicture> tail;
    for (const auto& [type, ms] : std::vector<std::pair<uint8_t, int>> {
             {0, 0}, {1, 160}, {2, 40}, {2, 120}, {1, 320}, {2, 200}, {2, 240}, {2, 280}})
        tail.push_back(Mpeg4Vop(type, 0, static_cast<uint32_t>(ms), s));
    TEnds a;
    a.codec = TCodec::Mpeg4;
    a.tail.sequence = s;
    a.tail.pictures = tail;
    // After P480: its run begins right above 320 (one interval, or two: the longest step).
    for (const auto& [ms, verdict] : std::vector<std::pair<int, std::string>> {{360, "follows"}, {400, "follows"}, {440, "breaks"}}) {
        TEnds b;
        b.codec = TCodec::Mpeg4;
        b.head.pictures = {Mpeg4Vop(1, 0, 480, s), Mpeg4Vop(2, 0, static_cast<uint32_t>(ms), s)};
        EXPECT_EQ(Name(Seam(a, b)), verdict) << ms;
    }
}

// MPEG-2 after a group of pictures opened by its I picture and 16 B pictures shown before it:
// they take 0, 1, ... in order; a new group at the next file's anchor ends the run below the
// last anchor, which must have come whole.
TEST(StreamSeam, Mpeg2LeadingPicturesAndNewGroupsInTheHead)
{
    std::string lead = "P50 B34 B35 |I16";
    Expect({
        {"the group's first leading B picture", Mpeg2(lead, false), Mpeg2("B0 B1", true), TVerdict::Follows},
        {"a leading B picture left out", Mpeg2(lead, false), Mpeg2("B1 B2", true), TVerdict::Breaks},
        {"a new group after the run's last B picture", Mpeg2("|I0 P17 B1 B2", false), Mpeg2("B3 B4 |I0", true),
         TVerdict::Breaks},
        {"a new group once the run has come", Mpeg2("|I0 P3 B1", false), Mpeg2("B2 |I0", true), TVerdict::Follows},
        {"an anchor and a new group right after it", Mpeg2("|I0 P1", false), Mpeg2("P2 |I0", true), TVerdict::Follows},
        {"an anchor with a run left before a new group", Mpeg2("|I0 P1", false), Mpeg2("P5 |I0", true), TVerdict::Breaks},
    });
}

TEnds H263(const std::vector<int>& numbers, bool head)
{
    TEnds e;
    e.codec = TCodec::H263;
    for (const int n : numbers) {
        TPicture p;
        p.number = static_cast<uint32_t>(n);
        (head ? e.head : e.tail).pictures.push_back(p);
    }
    return e;
}

TEST(StreamSeam, H263TemporalReferenceStepsOn)
{
    Expect({
        {"the next", H263({10, 11, 12}, false), H263({13}, true), TVerdict::Follows},
        {"a picture skipped", H263({10, 11, 12}, false), H263({14}, true), TVerdict::Follows},
        {"far on", H263({10, 11, 12}, false), H263({40}, true), TVerdict::Breaks},
        {"the same", H263({10, 11, 12}, false), H263({12}, true), TVerdict::Breaks},
        {"wraps", H263({253, 254, 255}, false), H263({0}, true), TVerdict::Follows},
        {"steps of one and two (25 a second on the 29.97 clock)", H263({10, 11, 13, 14}, false), H263({16}, true),
         TVerdict::Follows},
        {"one picture only", H263({10}, false), H263({11}, true), TVerdict::Unknown},
    });
}

// H.264 frames given as "<frame_num>/<pic_order_cnt_lsb>", a trailing 'b' for a picture that is
// no reference, a leading '!' for an IDR picture.
std::vector<TPicture> H264Frames(const std::vector<std::string>& frames, const TSequence& s)
{
    std::vector<TPicture> pictures;
    for (std::string f : frames) {
        const bool idr = f[0] == '!';
        const bool reference = f.back() != 'b';
        if (idr)
            f.erase(0, 1);
        const size_t slash = f.find('/');
        pictures.push_back(H264Picture(static_cast<uint32_t>(std::stoi(f.substr(0, slash))), s, reference, idr,
                                       static_cast<uint32_t>(std::stoi(f.substr(slash + 1)))));
    }
    return pictures;
}

// How the ends were read: as far as a key picture at each end of both files (Counted), and
// which of them counts afresh from an IDR picture.
enum class Read { Pictures, Counted, FirstsHeadRestarts, FirstsTailRestarts, SecondsHeadRestarts, SecondsTailRestarts };

struct GoesOnCase {
    std::string name;
    std::vector<std::string> tail;
    std::string first;
    TContinuation expected;
    TSequence sequence;
    Read read = Read::Pictures;
};

// Whether the numbers say b goes on from a, and whether no gap could give them: x264's
// frame_num in 4 bits and pic_order_cnt_lsb in 6 (coming round every 32 pictures at most),
// stored P B b (the first B a reference) for each three shown; and a camera's 16 bits of each.
TEST(StreamSeam, H264NumbersGoOnAndProveItOnlyWhereNoGapGivesThem)
{
    const TSequence x264 = H264Sequence();
    TSequence x264Poc = x264;
    x264Poc.log2MaxPocLsb = 6;
    TSequence narrow = x264;
    narrow.log2MaxPocLsb = 5;
    TSequence wide = H264Sequence(10);
    wide.pocType = 2;
    TSequence fields = x264Poc;
    fields.frameMbsOnly = false;
    const TSequence camera = H264Sequence(16, 16);
    // Its order count steps by 1: 16 bits come round every 65,536 pictures; the frame_num of
    // 9 bits beside 10 bits of order counted in twos every 512.
    TSequence shortCount = H264Sequence(9, 10);
    // Shown 0 .. 8 after an IDR picture: I0 P3 B1 b2 P6 B4 b5.
    const std::vector<std::string> group {"!0/0", "1/6", "2/2", "3/4b", "3/12", "4/8", "5/10b"};
    const std::vector<std::string> anchorLast {"!0/0", "1/6", "2/2", "3/4b", "3/12"};
    // Shown 23 .. 31, no IDR picture in the tail.
    const std::vector<std::string> wrapped {"12/50", "13/46", "14/48b", "14/56", "15/52", "0/54b", "0/62", "1/58", "2/60b"};
    // Shown 1000 .. 1008 of a camera's stream, long after its IDR picture.
    const std::vector<std::string> counted {"699/2000", "700/2006", "701/2002", "702/2004b",
                                            "702/2012", "703/2008", "704/2010b"};
    const std::vector<std::string> steppedByOne {"699/1000", "700/1003", "701/1001", "702/1002b",
                                                 "702/1006", "703/1004", "704/1005b"};
    using C = TContinuation;
    const std::vector<GoesOnCase> cases {
        {"the next anchor", group, "5/18", C::Numbered, x264Poc},
        {"an anchor a group later", group, "5/24", C::None, x264Poc},
        {"an anchor shown already", group, "5/10", C::None, x264Poc},
        {"a B picture the anchor left", anchorLast, "4/8", C::Numbered, x264Poc},
        {"a place no picture is left", anchorLast, "4/14", C::None, x264Poc},
        {"both numbers wrapped", wrapped, "2/4", C::Numbered, x264Poc},
        {"x264's numbers, no IDR picture at either end", wrapped, "2/4", C::Numbered, x264Poc, Read::Counted},
        {"frame_num breaks", group, "6/18", C::None, x264Poc},
        {"frame_num alone, 4 bits", group, "5/18", C::None, x264},
        {"the two in 9 bits", group, "5/18", C::None, narrow},
        {"frame_num alone, 10 bits", {"!0/0", "1/0", "2/0"}, "3/0", C::Numbered, wide},
        {"frame_num alone, 10 bits, counted", {"0/0", "1/0", "2/0"}, "3/0", C::Proven, wide, Read::Counted},
        {"too little to go by", {"!0/0", "1/6"}, "2/2", C::None, x264Poc},
        // Cut soon after an IDR picture: the steps are shown by the pictures before it.
        {"a B picture the anchor after an IDR picture left", {"3/40", "4/46", "5/42", "6/44b", "!0/0", "1/6"}, "2/2",
         C::Numbered, x264Poc},
        {"the next anchor after an IDR picture", {"3/40", "4/46", "5/42", "6/44b", "!0/0", "1/6", "2/2", "3/4b"}, "3/12",
         C::Numbered, x264Poc},
        {"an anchor too far after an IDR picture", {"3/40", "4/46", "5/42", "6/44b", "!0/0", "1/6", "2/2", "3/4b"},
         "3/14", C::None, x264Poc},
        {"an IDR picture", group, "!0/0", C::None, x264Poc},
        {"a field", group, "5/18", C::None, fields},
        {"a camera's numbers", counted, "704/2018", C::Proven, camera, Read::Counted},
        {"a camera's numbers stepped by one", steppedByOne, "704/1009", C::Proven, camera, Read::Counted},
        {"a camera's numbers, its head not read to a key picture", counted, "704/2018", C::Numbered, camera},
        {"a camera's numbers, the first file opened by an IDR picture", counted, "704/2018", C::Numbered, camera,
         Read::FirstsHeadRestarts},
        {"a camera's numbers, the first file's last key an IDR picture", counted, "704/2018", C::Numbered, camera,
         Read::FirstsTailRestarts},
        {"a camera's numbers, the second file's first key an IDR picture", counted, "704/2018", C::Numbered, camera,
         Read::SecondsHeadRestarts},
        {"a camera's numbers, the second file's last key an IDR picture", counted, "704/2018", C::Numbered, camera,
         Read::SecondsTailRestarts},
        {"coming round every 512 pictures", {"99/200", "100/206", "101/202", "102/204b", "102/212"}, "103/208", C::Numbered,
         shortCount, Read::Counted},
    };
    for (const GoesOnCase& c : cases) {
        TEnds a, b;
        a.codec = b.codec = TCodec::H264;
        a.tail.sequence = c.sequence;
        a.tail.pictures = H264Frames(c.tail, c.sequence);
        b.head.pictures = H264Frames({c.first}, c.sequence);
        if (!c.sequence.frameMbsOnly)   // field_pic_flag
            b.head.pictures[0].bits |= uint64_t {1} << (63 - c.sequence.log2MaxFrameNum);
        a.head.keyRead = a.tail.keyRead = b.head.keyRead = b.tail.keyRead = c.read != Read::Pictures;
        a.head.restart = c.read == Read::FirstsHeadRestarts;
        a.tail.restart = c.read == Read::FirstsTailRestarts;
        b.head.restart = c.read == Read::SecondsHeadRestarts;
        b.tail.restart = c.read == Read::SecondsTailRestarts;
        EXPECT_EQ(GoesOn(a, b), c.expected) << c.name;
        // With no sequence header of their own, the one in force reads them.
        a.tail.sequence = {};
        EXPECT_EQ(GoesOn(a, b, c.sequence), c.expected) << c.name;
    }
}

// frame_num alone in 4 bits (pic_order_cnt_type 2, as x264 writes a stream without B pictures)
// comes round every 16 pictures, and with every group that an IDR picture opens: it goes on
// only where b's first picture also lies where the key pictures put it. a ends 10 pictures
// after its last key picture, b has 40 before its first: groups of 50.
TEST(StreamSeam, NarrowFrameNumbersGoOnWhereTheKeyPicturesLieAsTheGroupsPutThem)
{
    TSequence b0 = H264Sequence();
    b0.pocType = 2;
    TSequence pocType1 = b0;
    pocType1.pocType = 1;
    TSequence wide = b0;
    wide.log2MaxFrameNum = 10;
    struct PhaseCase {
        std::string name;
        int tailToKey, tailDistance, headToKey, headDistance;
        std::string first;
        TContinuation expected;
        TSequence sequence;
        bool counted = false;   // both files read at both ends as far as key pictures, no IDR there
    };
    using C = TContinuation;
    const std::vector<PhaseCase> cases {
        {"a group of 50, shown by the first file", 10, 50, 40, 0, "10/0", C::Numbered, b0},
        {"... by the second", 10, 0, 40, 50, "10/0", C::Numbered, b0},
        {"... by both", 10, 50, 40, 50, "10/0", C::Numbered, b0},
        {"pic_order_cnt_type 1", 10, 50, 40, 0, "10/0", C::Numbered, pocType1},
        {"never proven", 10, 50, 40, 50, "10/0", C::Numbered, b0, true},
        // Another camera's file, or the file cut elsewhere, whose frame_num follows by chance.
        {"a picture more before the key picture", 10, 50, 41, 0, "10/0", C::None, b0},
        {"16 pictures more", 10, 50, 56, 0, "10/0", C::None, b0},
        {"a picture less", 10, 50, 39, 0, "10/0", C::None, b0},
        {"distances that differ", 10, 50, 40, 60, "10/0", C::None, b0},
        {"no distance shown", 10, 0, 40, 0, "10/0", C::None, b0},
        {"the first file not read to a key picture", -1, 50, 40, 0, "10/0", C::None, b0},
        {"the second file not read to a key picture", 10, 50, -1, 0, "10/0", C::None, b0},
        {"the second file opened by its key picture", 50, 50, 0, 0, "10/0", C::None, b0},
        // Key pictures 12 apart tell less than frame_num, which comes round every 16.
        {"a group of 12", 10, 12, 2, 0, "10/0", C::None, b0},
        {"a group of 16", 10, 16, 6, 0, "10/0", C::Numbered, b0},
        {"frame_num breaks", 10, 50, 40, 0, "11/0", C::None, b0},
        // frame_num alone in 10 bits goes on without the key pictures.
        {"frame_num in 10 bits", -1, 0, -1, 0, "10/0", C::Numbered, wide},
    };
    for (const PhaseCase& c : cases) {
        TEnds a, b;
        a.codec = b.codec = TCodec::H264;
        a.tail.sequence = c.sequence;
        std::vector<std::string> tail {"!0/0"};
        for (int k = 1; k < 10; ++k)
            tail.push_back(std::to_string(k) + "/0");
        a.tail.pictures = H264Frames(tail, c.sequence);
        b.head.pictures = H264Frames({c.first}, c.sequence);
        a.tail.toKey = c.tailToKey;
        a.tail.keyDistance = c.tailDistance;
        b.head.toKey = c.headToKey;
        b.head.keyDistance = c.headDistance;
        a.head.keyRead = a.tail.keyRead = b.head.keyRead = b.tail.keyRead = c.counted;
        EXPECT_EQ(GoesOn(a, b), c.expected) << c.name;
        a.tail.sequence = {};
        EXPECT_EQ(GoesOn(a, b, c.sequence), c.expected) << c.name;
    }
}

TEST(StreamSeam, AnotherCodingOrNothingReadSaysNothing)
{
    TEnds none;
    Expect({
        {"another coding", H264Tail({3, 4, 5}), H263({6}, true), TVerdict::Unknown},
        {"nothing read", none, none, TVerdict::Unknown},
    });
}

} // namespace
