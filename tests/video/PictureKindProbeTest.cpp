// What a record holds for the screen: a picture of its own, the second field of the pair the
// record before began, or nothing, on hand-built H.264 and MPEG-2 field streams whose structure
// each record is known by construction; and whether a record begins with an anchor picture,
// on hand-built MPEG-2 and MPEG-4 records of each picture type.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lib/video/PictureKindProbe.h"
#include "tests/h264/support/H264FieldStreams.h"
#include "tests/mpeg2/Mpeg2Writer.h"
#include "tests/mpeg4/Mpeg4Writer.h"
#include "tests/support/TestFiles.h"
#include "tools/pack/ElementaryStream.h"

namespace {

using Kind = TPictureKind;

std::string Name(Kind k)
{
    return k == Kind::Own ? "own" : k == Kind::SecondField ? "second field" : "none";
}

std::vector<std::string> Names(const std::vector<Kind>& kinds)
{
    std::vector<std::string> names;
    for (Kind k : kinds)
        names.push_back(Name(k));
    return names;
}

std::vector<Kind> Probe(TPictureKindProbe::Codec codec, const std::vector<std::vector<uint8_t>>& records)
{
    TPictureKindProbe probe(codec);
    std::vector<Kind> kinds;
    for (const std::vector<uint8_t>& r : records)
        kinds.push_back(probe.Read(r.data(), static_cast<int32_t>(r.size())));
    return kinds;
}

TEST(PictureKindProbe, H264FieldRecordsPairWithTheFieldBefore)
{
    using namespace h264_test::fields;
    struct Case {
        const char* name;
        std::vector<Picture> pictures;
        bool mbaff;
    };
    const Case cases[] = {
        {"mixed field pairs and frames", MixedPictures(), false},
        {"mixed, frames MBAFF", MixedPictures(), true},
        {"several slices per field", SlicedFieldPairs(), false},
    };
    for (const Case& c : cases) {
        StreamOptions options;
        options.mbaff = c.mbaff;
        std::vector<std::vector<uint8_t>> records;
        for (const Lumo::Pack::TPicture& p : Lumo::Pack::SplitH264(BuildStream(c.pictures, options)))
            records.push_back(p.bytes);
        std::vector<Kind> expected;
        for (const Picture& p : c.pictures) {
            expected.push_back(Kind::Own);
            if (p.structure != Structure::Frame)
                expected.push_back(Kind::SecondField);
        }
        EXPECT_EQ(Names(Probe(TPictureKindProbe::Codec::H264, records)), Names(expected)) << c.name;

        // Both fields of each pair in one record: every record is a picture of its own.
        std::vector<std::vector<uint8_t>> joined;
        size_t r = 0;
        for (const Picture& p : c.pictures) {
            joined.push_back(records[r++]);
            if (p.structure != Structure::Frame) {
                joined.back().insert(joined.back().end(), records[r].begin(), records[r].end());
                ++r;
            }
        }
        EXPECT_EQ(Names(Probe(TPictureKindProbe::Codec::H264, joined)),
                  Names(std::vector<Kind>(joined.size(), Kind::Own)))
            << c.name << ", pairs joined";
    }
}

// Two records joined into one (a recorder that wrote two pictures into a record): where both are
// frames, the second access unit begins where the first record ended; a field pair stays whole.
// In frames of one slice and of several, frame or MBAFF.
TEST(PictureKindProbe, H264RecordOfTwoFramesPartsAtTheSecondsFirstSlice)
{
    using namespace h264_test::fields;
    for (const bool mbaff : {false, true}) {
        StreamOptions options;
        options.mbaff = mbaff;
        const std::vector<Picture> pictures = MixedPictures();
        std::vector<std::vector<uint8_t>> records;
        for (const Lumo::Pack::TPicture& p : Lumo::Pack::SplitH264(BuildStream(pictures, options)))
            records.push_back(p.bytes);
        std::vector<bool> frame;
        for (const Picture& p : pictures) {
            frame.push_back(p.structure == Structure::Frame);
            if (p.structure != Structure::Frame)
                frame.push_back(false);
        }
        ASSERT_EQ(frame.size(), records.size());
        int framePairs = 0;
        for (size_t k = 0; k + 1 < records.size(); ++k) {
            TPictureKindProbe probe(TPictureKindProbe::Codec::H264);
            for (size_t r = 0; r < k; ++r)
                probe.Read(records[r].data(), static_cast<int32_t>(records[r].size()));
            std::vector<uint8_t> joined = records[k];
            joined.insert(joined.end(), records[k + 1].begin(), records[k + 1].end());
            probe.Read(joined.data(), static_cast<int32_t>(joined.size()));
            const bool parts = frame[k] && frame[k + 1];
            framePairs += parts ? 1 : 0;
            EXPECT_EQ(probe.UnitStarts(), parts ? std::vector<int32_t> {static_cast<int32_t>(records[k].size())}
                                                : std::vector<int32_t> {})
                << "records " << k << " and " << k + 1 << (mbaff ? ", MBAFF" : "");
            // One record alone holds one access unit.
            probe.Read(records[k + 1].data(), static_cast<int32_t>(records[k + 1].size()));
            EXPECT_TRUE(probe.UnitStarts().empty());
        }
        EXPECT_GT(framePairs, 0);
    }
}

// The kept x264 stream of runs of 8 B pictures in a pyramid, IDR pictures at records 0, 24 and
// 48 (each shown before every picture stored after it): each IDR picture begins a series, and
// the order counts within one are distinct. Without record 24 the record after it is told to
// follow a lost IDR picture and begins the series itself; without a P picture (record 1, a gap
// forward) none is.
TEST(PictureKindProbe, H264OrderCountsAndALostIdrPicture)
{
    const std::vector<uint8_t> stream =
        lumo_test::ReadFile(std::string(LUMO_SOURCE_DIR) + "/tests/references/streams/h264_b8_pyramid_keyint24.264");
    std::vector<std::vector<uint8_t>> records;
    for (const Lumo::Pack::TPicture& p : Lumo::Pack::SplitH264(stream))
        records.push_back(p.bytes);
    ASSERT_EQ(records.size(), 50u);
    const auto read = [&](int without) {
        TPictureKindProbe probe(TPictureKindProbe::Codec::H264);
        std::vector<std::optional<TShownOrder>> shown;
        std::vector<int> lostKeys;
        for (int r = 0; r < static_cast<int>(records.size()); ++r) {
            if (r == without)
                continue;
            probe.Read(records[r].data(), static_cast<int32_t>(records[r].size()));
            shown.push_back(probe.ShownOrder());
            if (probe.LostKey())
                lostKeys.push_back(r);
        }
        return std::pair {shown, lostKeys};
    };
    const auto [whole, noneLost] = read(-1);
    EXPECT_TRUE(noneLost.empty());
    std::set<TShownOrder> distinct;
    for (size_t r = 0; r < whole.size(); ++r) {
        ASSERT_TRUE(whole[r].has_value()) << "record " << r;
        EXPECT_EQ(whole[r]->series, r < 24 ? 1 : r < 48 ? 2 : 3) << "record " << r;
        distinct.insert(*whole[r]);
        if (r == 0 || r == 24 || r == 48) {
            EXPECT_EQ(whole[r]->count, 0) << "record " << r;
        } else {
            EXPECT_GT(whole[r]->count, 0) << "record " << r;
        }
    }
    EXPECT_EQ(distinct.size(), whole.size());

    const auto [lostIdr, keys] = read(24);
    EXPECT_EQ(keys, std::vector<int> {25});
    for (size_t r = 24; r < lostIdr.size(); ++r)
        EXPECT_EQ(lostIdr[r], whole[r + 1]) << "record " << r + 1 << " counts as with its IDR picture";
    EXPECT_TRUE(read(1).second.empty()) << "a lost P picture is no lost key picture";
}

TEST(PictureKindProbe, RecordsWithoutPictureAndUnreadableRecords)
{
    using namespace h264_test::fields;
    const std::vector<Lumo::Pack::TPicture> pictures = Lumo::Pack::SplitH264(BuildStream(MixedPictures(), {}));
    ASSERT_GT(pictures.size(), 2u);
    // The parameter sets alone, cut from the front of the first record (before its first slice).
    const std::vector<uint8_t>& first = pictures[0].bytes;
    size_t sliceAt = 0;
    for (size_t i = 0; i + 3 < first.size(); ++i)
        if (first[i] == 0 && first[i + 1] == 0 && first[i + 2] == 1 && ((first[i + 3] & 0x1F) == 5)) {
            sliceAt = i > 0 && first[i - 1] == 0 ? i - 1 : i;
            break;
        }
    ASSERT_GT(sliceAt, 0u);
    const std::vector<uint8_t> headers(first.begin(), first.begin() + static_cast<long>(sliceAt));
    const std::vector<uint8_t> noStartCode = {0x12, 0x34, 0x56, 0x78, 0x9A};
    EXPECT_EQ(Names(Probe(TPictureKindProbe::Codec::H264, {headers, noStartCode})),
              Names({Kind::None, Kind::Own}));
    // A field after a record of headers alone still pairs with the field before it.
    EXPECT_EQ(Names(Probe(TPictureKindProbe::Codec::H264, {first, headers, pictures[1].bytes})),
              Names({Kind::Own, Kind::None, Kind::SecondField}));
    // A slice whose parameter sets were never seen is a picture of its own.
    EXPECT_EQ(Names(Probe(TPictureKindProbe::Codec::H264,
                          {std::vector<uint8_t>(first.begin() + static_cast<long>(sliceAt), first.end()),
                           pictures[1].bytes})),
              Names({Kind::Own, Kind::Own}));

    // MPEG-4: a record with a video object plane is a picture; one of headers alone is none.
    const std::vector<uint8_t> vop = {0, 0, 1, 0xB6, 0x10, 0x20};
    const std::vector<uint8_t> vol = {0, 0, 1, 0xB0, 0x01, 0, 0, 1, 0x20, 0x08};
    EXPECT_EQ(Names(Probe(TPictureKindProbe::Codec::Mpeg4, {vol, vop})), Names({Kind::None, Kind::Own}));
}

// One MPEG-2 record per picture: a frame, or a field (1 top, 2 bottom, 3 frame); 0 a record of
// the sequence header alone; 4 both fields in one record. Its type: 1 I, 2 P, 3 B.
std::vector<uint8_t> Mpeg2Record(int structure, bool sequence, int type = 1)
{
    mpeg2_test::Mpeg2Writer m(32, 32);
    if (sequence || structure == 0)
        m.SequenceHeader();
    const int structures[2] = {structure == 4 ? 1 : structure, 2};
    for (int f = 0; f < (structure == 4 ? 2 : structure == 0 ? 0 : 1); ++f) {
        m.PictureHeader({type, structures[f], 1, 0, 0});
        m.SliceStart(0);
        const int flat[6] = {128, 128, 128, 128, 128, 128};
        m.IntraMacroblock(flat);
        m.SliceEnd();
    }
    return m.Finish();
}

TEST(PictureKindProbe, Mpeg2FieldPicturesPairByParity)
{
    struct Case {
        const char* name;
        std::vector<int> structures;
        std::vector<Kind> kinds;
    };
    const Case cases[] = {
        {"frames", {3, 3}, {Kind::Own, Kind::Own}},
        {"top then bottom, bottom then top", {1, 2, 2, 1}, {Kind::Own, Kind::SecondField, Kind::Own, Kind::SecondField}},
        {"a field of the same parity begins a new pair", {1, 1, 2}, {Kind::Own, Kind::Own, Kind::SecondField}},
        {"a frame between fields", {1, 3, 2}, {Kind::Own, Kind::Own, Kind::Own}},
        {"a pair in one record leaves no field open", {4, 2}, {Kind::Own, Kind::Own}},
        {"the sequence header alone", {1, 0, 2}, {Kind::Own, Kind::None, Kind::SecondField}},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<uint8_t>> records;
        for (size_t i = 0; i < c.structures.size(); ++i)
            records.push_back(Mpeg2Record(c.structures[i], i == 0));
        EXPECT_EQ(Names(Probe(TPictureKindProbe::Codec::Mpeg2, records)), Names(c.kinds)) << c.name;
    }
    // A stream started afresh: a field never pairs with one before the restart.
    TPictureKindProbe probe(TPictureKindProbe::Codec::Mpeg2);
    const std::vector<uint8_t> top = Mpeg2Record(1, true), bottom = Mpeg2Record(2, false);
    probe.Read(top.data(), static_cast<int32_t>(top.size()));
    probe.StartAfresh();
    EXPECT_EQ(Name(probe.Read(bottom.data(), static_cast<int32_t>(bottom.size()))), "own");
}

// Whether each record begins with an anchor picture.
std::vector<bool> Anchors(TPictureKindProbe::Codec codec, const std::vector<std::vector<uint8_t>>& records)
{
    TPictureKindProbe probe(codec);
    std::vector<bool> anchors;
    for (const std::vector<uint8_t>& r : records) {
        probe.Read(r.data(), static_cast<int32_t>(r.size()));
        anchors.push_back(probe.BeganWithAnchor());
    }
    return anchors;
}

// MPEG-2 records of pictures of the given types (1 I, 2 P, 3 B), frames or (structure 1 or 2)
// single fields, in one record.
std::vector<uint8_t> Mpeg2Pictures(const std::vector<int>& types, int structure = 3)
{
    std::vector<uint8_t> record;
    for (const int type : types) {
        const std::vector<uint8_t> picture = Mpeg2Record(structure, false, type);
        record.insert(record.end(), picture.begin(), picture.end());
    }
    return record;
}

TEST(PictureKindProbe, Mpeg2AnchorsAreIAndPPictures)
{
    const std::vector<uint8_t> sequence = Mpeg2Record(0, true);
    EXPECT_EQ(Anchors(TPictureKindProbe::Codec::Mpeg2,
                      {sequence, Mpeg2Pictures({1}), Mpeg2Pictures({2}), Mpeg2Pictures({3}), Mpeg2Pictures({3, 2}),
                       Mpeg2Pictures({2, 3}), Mpeg2Pictures({2}, 1), Mpeg2Pictures({3}, 2), Mpeg2Pictures({3}, 1),
                       {0, 0, 1, 0}, {1, 2, 3}}),
              (std::vector<bool> {false, true, true, false, false, true, true, false, false, false, false}));
    // A second field belongs to its first field's picture: a record that begins with one begins
    // with no anchor, of an I frame (its second field a P field) or a P frame; a pair in one
    // record is its first field's.
    EXPECT_EQ(Anchors(TPictureKindProbe::Codec::Mpeg2,
                      {sequence, Mpeg2Pictures({1}, 1), Mpeg2Pictures({2}, 2), Mpeg2Pictures({2}, 2),
                       Mpeg2Pictures({2}, 1), Mpeg2Pictures({3}, 1), Mpeg2Pictures({3}, 2), Mpeg2Record(4, false, 2)}),
              (std::vector<bool> {false, true, false, true, false, false, false, true}));
}

// An MPEG-4 record: the layer header where `layer`, then VOPs of the given types (0 I, 1 P,
// 2 B, 3 S), coded or not.
std::vector<uint8_t> Mpeg4Vops(bool layer, const std::vector<std::pair<int, bool>>& vops)
{
    mpeg4test::BitWriter w;
    if (layer)
        mpeg4test::WriteVol(w, {});   // a time resolution of 25: five bits of increment
    int increment = 0;
    for (const auto& [type, coded] : vops) {
        mpeg4test::WriteVopStart(w, type, increment++ % 25, 5, coded);
        w.Align();
    }
    return w.bytes;
}

TEST(PictureKindProbe, Mpeg4AnchorsAreCodedIPAndSVops)
{
    EXPECT_EQ(Anchors(TPictureKindProbe::Codec::Mpeg4,
                      {Mpeg4Vops(true, {}), Mpeg4Vops(false, {{0, true}}), Mpeg4Vops(false, {{1, true}}),
                       Mpeg4Vops(false, {{2, true}}), Mpeg4Vops(false, {{3, true}}),
                       // A placeholder of a packed stream, and a P VOP packed with its B VOP.
                       Mpeg4Vops(false, {{1, false}}), Mpeg4Vops(false, {{1, true}, {2, true}}),
                       Mpeg4Vops(false, {{2, true}, {1, true}}), Mpeg4Vops(true, {{0, true}}),
                       {0, 0, 1, 0xB6}}),
              (std::vector<bool> {false, true, true, false, true, false, true, false, true, false}));
}

// Where each picture of a record after the first begins, as the probe read it after the records
// before.
std::vector<int32_t> StartsOfJoined(TPictureKindProbe::Codec codec, const std::vector<std::vector<uint8_t>>& before,
                                    const std::vector<uint8_t>& record)
{
    TPictureKindProbe probe(codec);
    for (const std::vector<uint8_t>& r : before)
        probe.Read(r.data(), static_cast<int32_t>(r.size()));
    probe.Read(record.data(), static_cast<int32_t>(record.size()));
    return probe.UnitStarts();
}

std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& records)
{
    std::vector<uint8_t> joined;
    for (const std::vector<uint8_t>& r : records)
        joined.insert(joined.end(), r.begin(), r.end());
    return joined;
}

// Records joined into one (a recorder that wrote several pictures into a record): each frame
// picture after a frame picture begins where its own record began, with the sequence header
// before it; a field stays with its pair; a record's pictures cut short or without slices are
// not parted.
TEST(PictureKindProbe, Mpeg2RecordOfTwoFramesPartsAtTheSecondsHeaders)
{
    using Codec = TPictureKindProbe::Codec;
    const std::vector<uint8_t> i = Mpeg2Record(3, true, 1), p = Mpeg2Record(3, false, 2), b = Mpeg2Record(3, false, 3);
    const std::vector<uint8_t> iAgain = Mpeg2Record(3, true, 1);   // with its sequence header
    const auto size = [](const std::vector<uint8_t>& r) { return static_cast<int32_t>(r.size()); };
    EXPECT_EQ(StartsOfJoined(Codec::Mpeg2, {}, Joined({i, p})), (std::vector<int32_t> {size(i)}));
    EXPECT_EQ(StartsOfJoined(Codec::Mpeg2, {i}, Joined({p, b})), (std::vector<int32_t> {size(p)}));
    EXPECT_EQ(StartsOfJoined(Codec::Mpeg2, {i, p}, Joined({b, iAgain})), (std::vector<int32_t> {size(b)}));
    EXPECT_EQ(StartsOfJoined(Codec::Mpeg2, {i}, Joined({p, b, b})), (std::vector<int32_t> {size(p), size(p) + size(b)}));
    // One picture a record: nothing to part.
    for (const std::vector<uint8_t>& r : {i, p, b, iAgain})
        EXPECT_TRUE(StartsOfJoined(Codec::Mpeg2, {i}, r).empty());
    // Fields: a pair in one record, a pair and a frame, a frame and a field.
    const std::vector<uint8_t> top = Mpeg2Record(1, false), bottom = Mpeg2Record(2, false), pair = Mpeg2Record(4, false);
    EXPECT_TRUE(StartsOfJoined(Codec::Mpeg2, {i}, pair).empty());
    EXPECT_TRUE(StartsOfJoined(Codec::Mpeg2, {i}, Joined({pair, p})).empty());
    EXPECT_TRUE(StartsOfJoined(Codec::Mpeg2, {i}, Joined({p, top})).empty());
    EXPECT_TRUE(StartsOfJoined(Codec::Mpeg2, {i}, Joined({top, bottom})).empty());
    // A picture header with no slices after it, and slices with no picture header before them.
    const std::vector<uint8_t> header(p.begin(), p.begin() + 12);
    EXPECT_TRUE(StartsOfJoined(Codec::Mpeg2, {i}, Joined({header, b})).empty());
    const std::vector<uint8_t> slices = {0, 0, 1, 0x01, 0x12, 0x34};
    EXPECT_TRUE(StartsOfJoined(Codec::Mpeg2, {i}, Joined({slices, b})).empty());
    // Every prefix of a joined record reads without a start beyond it.
    const std::vector<uint8_t> all = Joined({iAgain, p, b});
    for (size_t n = 0; n <= all.size(); ++n) {
        const std::vector<uint8_t> cut(all.begin(), all.begin() + static_cast<long>(n));
        for (const int32_t at : StartsOfJoined(Codec::Mpeg2, {}, cut))
            EXPECT_LT(at, static_cast<int32_t>(n));
    }
}

// The same for MPEG-4: each VOP after a VOP begins where its record began, with the layer
// headers before it; a P VOP packed with its B VOP parts at the B VOP.
TEST(PictureKindProbe, Mpeg4RecordOfTwoVopsPartsAtTheSecondsHeaders)
{
    using Codec = TPictureKindProbe::Codec;
    const std::vector<uint8_t> i = Mpeg4Vops(true, {{0, true}}), p = Mpeg4Vops(false, {{1, true}}),
                               b = Mpeg4Vops(false, {{2, true}}), placeholder = Mpeg4Vops(false, {{1, false}});
    const auto size = [](const std::vector<uint8_t>& r) { return static_cast<int32_t>(r.size()); };
    EXPECT_EQ(StartsOfJoined(Codec::Mpeg4, {}, Joined({i, p})), (std::vector<int32_t> {size(i)}));
    EXPECT_EQ(StartsOfJoined(Codec::Mpeg4, {i}, Joined({b, i})), (std::vector<int32_t> {size(b)}));
    EXPECT_EQ(StartsOfJoined(Codec::Mpeg4, {i}, Joined({p, b, placeholder})),
              (std::vector<int32_t> {size(p), size(p) + size(b)}));
    const std::vector<uint8_t> packed = Mpeg4Vops(false, {{1, true}, {2, true}});
    EXPECT_EQ(StartsOfJoined(Codec::Mpeg4, {i}, packed).size(), 1u);
    for (const std::vector<uint8_t>& r : {i, p, b, placeholder, Mpeg4Vops(true, {})})
        EXPECT_TRUE(StartsOfJoined(Codec::Mpeg4, {i}, r).empty());
    const std::vector<uint8_t> all = Joined({i, b, i});
    for (size_t n = 0; n <= all.size(); ++n) {
        const std::vector<uint8_t> cut(all.begin(), all.begin() + static_cast<long>(n));
        for (const int32_t at : StartsOfJoined(Codec::Mpeg4, {}, cut))
            EXPECT_LT(at, static_cast<int32_t>(n));
    }
}

}  // namespace
