// What the probe reads at a file's ends, on the kept x264 streams of the layout sweep (groups of
// 50 each opened by an IDR picture, or by a recovery point; runs of 0 to 16 B pictures, every
// pyramid), each cut into two files at every picture and packed as the recorder stores them:
// the numbers go on wherever the first file shows them stepping, however long the runs of B
// pictures and however near the cut lies after an IDR picture. frame_num alone in 4 bits (no B
// pictures) goes on where the key pictures lie as the groups put them, and with pictures left
// out at the cut, never.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/video/H264SliceStart.h"
#include "lib/video/SeamProbe.h"
#include "tools/pack/ElementaryStream.h"
#include "tools/pack/RecordingPacker.h"

namespace {

using StreamSeam::TContinuation;

struct Kept {
    std::vector<std::vector<uint8_t>> records;   // as the recorder stores them
    std::vector<bool> key;
    std::vector<bool> idr;
    std::vector<bool> anchor;                    // an I or P picture
};

Kept Read(const std::string& name)
{
    const std::filesystem::path file = std::filesystem::path(LUMO_SOURCE_DIR) / "tests/references/streams" / (name + ".264");
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Kept k;
    for (const Lumo::Pack::TPicture& p : Lumo::Pack::SplitH264(bytes)) {
        k.records.push_back(Lumo::Pack::MakeH264Payload(p.bytes));
        k.key.push_back(p.key);
        // The first slice's type.
        bool anchor = false, idr = false;
        for (size_t i = 0; i + 4 < p.bytes.size(); ++i) {
            if (p.bytes[i] != 0 || p.bytes[i + 1] != 0 || p.bytes[i + 2] != 1)
                continue;
            const int type = p.bytes[i + 3] & 0x1F;
            if (type != 1 && type != 5)
                continue;
            TH264SliceStart start;
            const uint8_t* unit = p.bytes.data() + i + 3;
            if (start.Read(unit, static_cast<int32_t>(p.bytes.size() - i - 3), 64))
                anchor = start.header.slice_type % 5 != UMC::BPREDSLICE;
            idr = type == 5;
            break;
        }
        k.anchor.push_back(anchor);
        k.idr.push_back(idr);
    }
    return k;
}

StreamSeam::TEnds Probe(const Kept& k, size_t from, size_t to)
{
    return SeamProbe::Read(StreamSeam::TCodec::H264, static_cast<int>(to - from),
                           [&](int at, const uint8_t*& data, int32_t& size) {
                               const std::vector<uint8_t>& r = k.records[from + static_cast<size_t>(at)];
                               data = r.data();
                               size = static_cast<int32_t>(r.size());
                               return true;
                           });
}

// Order counts in 8 bits beside frame_num in 4 go on at every cut whose second file begins with
// no IDR picture, once the first file holds three anchors (the order's count stepping twice).
TEST(SeamProbeKeptStreams, X264sOrderCountsGoOnAtEveryCutAfterTwoSteps)
{
    for (const char* name : {"camera", "sweep_h264_b8_none", "sweep_h264_b12_none", "sweep_h264_b16_none",
                                   "sweep_h264_b16_normal", "sweep_h264_b16_strict", "sweep_h264_open_b3",
                                   "sweep_h264_open_b16"}) {
        SCOPED_TRACE(name);
        const Kept k = Read(name);
        ASSERT_EQ(k.records.size(), 150u);
        int anchors = 0;
        for (size_t cut = 1; cut < k.records.size(); ++cut) {
            anchors += k.anchor[cut - 1];
            const TContinuation goesOn = StreamSeam::GoesOn(Probe(k, 0, cut), Probe(k, cut, k.records.size()));
            EXPECT_EQ(goesOn, !k.idr[cut] && anchors >= 3 ? TContinuation::Numbered : TContinuation::None)
                << "cut before picture " << cut;
        }
    }
}

// No B pictures: pic_order_cnt_type 2, frame_num alone in 4 bits, an IDR picture every 50. The
// second file goes on where it holds a key picture and the two files show the distance between
// two; with 1 to 49 pictures left out at the cut, the key pictures lie elsewhere.
TEST(SeamProbeKeptStreams, NarrowFrameNumbersGoOnWhereTheKeyPicturesLieAsTheGroupsPutThem)
{
    const Kept k = Read("sweep_h264_b0");
    ASSERT_EQ(k.records.size(), 150u);
    const size_t n = k.records.size();
    for (size_t cut = 1; cut < n; ++cut) {
        const StreamSeam::TEnds a = Probe(k, 0, cut);
        int keysA = 0, keysB = 0;
        for (size_t r = 0; r < n; ++r)
            (r < cut ? keysA : keysB) += k.key[r];
        const bool goesOn = !k.key[cut] && keysB >= 1 && (keysA >= 2 || keysB >= 2);
        EXPECT_EQ(StreamSeam::GoesOn(a, Probe(k, cut, n)), goesOn ? TContinuation::Numbered : TContinuation::None)
            << "cut before picture " << cut;
        for (size_t left = 1; left < 50 && cut + left < n; ++left)
            EXPECT_EQ(StreamSeam::GoesOn(a, Probe(k, cut + left, n)), TContinuation::None)
                << "cut before picture " << cut << ", " << left << " left out";
    }
}

} // namespace
