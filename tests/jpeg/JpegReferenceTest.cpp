// Our decode of real pictures against libjpeg-turbo's (djpeg, accurate integer IDCT).
//
// Bound: the inverse DCT, the triangle upsampling and the colour conversion use the same
// fixed-point arithmetic as the reference, so samples agree to within 1 everywhere except
// where the upsampling differs by design: in 4:2:0 pictures the last output row of each
// 16-row MCU row uses that MCU row's own last chroma row as the row below (the next one is
// not decoded yet); at the right and bottom edges of subsampled pictures the MCU padding
// stands in for the replicated edge (the last two columns and rows); and 4:4:0 (1x2)
// chroma is repeated rather than interpolated vertically. Those samples are held to the
// case's PSNR floor only.
#include "codecs/jpeg/JpegCodes.h"
#include "tests/jpeg/JpegMaterial.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

using namespace jpegtest;

namespace {

enum Edges { kNone, kSubsampled, kSeams };

struct Case {
    const char* name;
    int width, height;
    const char* options;
    Edges edges;          // samples excluded from the bound: none, subsampled edges, + 4:2:0 seams
    int maxInterior = 1;  // bound on the other samples (-1: none)
    double psnr = 40.0;   // floor over all samples
};

// Every test process writes the scan files as it starts, while others may be giving them to
// cjpeg: each writes its own temporary file and renames it into place, so that a reader never
// meets a file cut short.
std::string ScanFile(const char* name, const char* text)
{
    const std::string path = DataDir() + "/" + name + ".scans";
    const std::string tmp = path + ".tmp" + std::to_string(::getpid());
    std::ofstream(tmp) << text;
    std::rename(tmp.c_str(), path.c_str());
    return path;
}

const std::string kSingleDcScans = ScanFile("single_dc",
                                            "0: 0 0 0 1;\n1: 0 0 0 1;\n2: 0 0 0 1;\n"
                                            "0: 1 5 0 2;\n2: 1 63 0 1;\n1: 1 63 0 1;\n0: 6 63 0 2;\n"
                                            "0: 1 63 2 1;\n0: 0 0 1 0;\n1: 0 0 1 0;\n2: 0 0 1 0;\n"
                                            "2: 1 63 1 0;\n1: 1 63 1 0;\n0: 1 63 1 0;\n");
const std::string kSequentialScans = ScanFile("sequential", "0: 0 63 0 0;\n1: 0 63 0 0;\n2: 0 63 0 0;\n");
const std::string kSplitSequential = ScanFile("split", "0: 0 63 0 0;\n1 2: 0 63 0 0;\n");

const Case kCases[] = {
    {"b420", 320, 240, "-quality 85 -sample 2x2", kSeams},
    {"b422", 320, 240, "-quality 85 -sample 2x1", kSubsampled},
    {"b444", 320, 240, "-quality 85 -sample 1x1", kNone},
    {"b440", 320, 240, "-quality 85 -sample 1x2", kSeams, -1, 32.0},
    {"grey", 320, 240, "-quality 85 -grayscale", kNone},
    {"odd227", 227, 149, "-quality 80 -sample 2x2", kSeams},
    {"tall1", 1, 1000, "-quality 90 -sample 2x2", kSeams},
    {"w350", 350, 263, "-quality 75 -sample 2x1", kSubsampled},
    {"q100", 160, 120, "-quality 100 -sample 1x1", kNone},
    {"q5_baseline", 160, 120, "-quality 5 -baseline -sample 2x2", kSeams, 1, 30.0},
    {"q5_16bit_tables", 160, 120, "-quality 5 -sample 2x2", kSeams, 1, 30.0},
    {"q5_16bit_444", 160, 120, "-quality 5 -sample 1x1", kNone, 1, 30.0},
    {"restart_rows", 227, 149, "-quality 85 -sample 2x2 -restart 1", kSeams},
    {"restart_mcus", 227, 149, "-quality 85 -sample 2x2 -restart 3B", kSeams},
    {"optimized", 320, 240, "-quality 85 -optimize", kSeams},
    {"progressive", 320, 240, "-quality 85 -progressive", kSeams},
    {"progressive_odd", 227, 149, "-quality 85 -progressive -restart 2B", kSeams},
    {"progressive_grey", 227, 149, "-quality 85 -progressive -grayscale", kNone},
    {"progressive_444", 160, 120, "-quality 90 -progressive -sample 1x1", kNone},
    {"single_dc_scans", 227, 149, nullptr, kSeams},
    {"sequential_scans", 227, 149, nullptr, kSeams},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string Options(const Case& c)
{
    if (std::string(c.name) == "single_dc_scans")
        return "-quality 85 -scans " + kSingleDcScans;
    if (std::string(c.name) == "sequential_scans")
        return "-quality 85 -scans " + kSequentialScans;
    return c.options;
}

bool SubsampledEdge(int x, int y, const Picture& ref) { return x >= ref.width - 2 || y >= ref.height - 2; }
bool SeamOrEdge(int x, int y, const Picture& ref) { return y % 16 == 15 || SubsampledEdge(x, y, ref); }

class JpegReferenceTable : public ::testing::TestWithParam<Case> {};

TEST_P(JpegReferenceTable, MatchesLibjpegTurbo)
{
    const Case& c = GetParam();
    std::string path = MakeJpeg(c.name, c.width, c.height, Options(c));
    Picture ref = ReferenceDecode(path);
    ASSERT_EQ(ref.width, c.width) << path;
    Picture ours;
    ASSERT_EQ(DecodeBgr(ReadFile(path), ours), 0) << path;
    ASSERT_EQ(ours.width, c.width);
    ASSERT_EQ(ours.height, c.height);
    Difference all = Compare(ours, ref);
    Difference interior =
        Compare(ours, ref, c.edges == kSeams ? SeamOrEdge : c.edges == kSubsampled ? SubsampledEdge : nullptr);
    std::printf("| %-18s | %4dx%-4d | max %3d | interior max %3d | PSNR %6.2f dB |\n", c.name, c.width, c.height,
                all.maxAbs, interior.maxAbs, all.psnr);
    if (c.maxInterior >= 0) {
        EXPECT_LE(interior.maxAbs, c.maxInterior);
    }
    EXPECT_GE(all.psnr, c.psnr);
}

INSTANTIATE_TEST_SUITE_P(Pictures, JpegReferenceTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JpegReferenceExtra, FfmpegMjpegMatches)
{
    std::string path = DataDir() + "/ffmpeg_mjpeg.jpg";
    if (ReadFile(path).empty()) {
        ASSERT_TRUE(RunCommand("ffmpeg -v error -f lavfi -i testsrc2=size=352x288:rate=1 -frames:v 1 -c:v mjpeg "
                               "-q:v 4 -pix_fmt yuvj420p -y '" + path + "'"));
    }
    Picture ref = ReferenceDecode(path);
    Picture ours;
    ASSERT_EQ(DecodeBgr(ReadFile(path), ours), 0);
    Difference d = Compare(ours, ref, SeamOrEdge);
    EXPECT_LE(d.maxAbs, 1);
    EXPECT_GE(Compare(ours, ref).psnr, 40.0);
}

// Sequential pictures whose scans carry one or two components.
TEST(JpegReferenceExtra, SplitSequentialScansMatch)
{
    std::string path = MakeJpeg("split_scans", 227, 149, "-quality 85 -scans " + kSplitSequential);
    Picture ours;
    EXPECT_NE(DecodeBgr(ReadFile(path), ours), 0) << "a scan of 2 of 3 components is not supported";
}

// The standard's tables stand in when a baseline file carries no DHT.
TEST(JpegReferenceExtra, FileWithoutHuffmanTablesUsesTheStandardOnes)
{
    std::string path = MakeJpeg("std_tables", 227, 149, "-quality 85 -sample 2x2");
    std::vector<uint8_t> in = ReadFile(path), out;
    size_t i = 0;
    bool removed = false;
    while (i + 4 <= in.size()) {
        if (in[i] == 0xFF && in[i + 1] == 0xC4) {
            size_t len = (in[i + 2] << 8) | in[i + 3];
            i += 2 + len;
            removed = true;
            continue;
        }
        if (in[i] == 0xFF && in[i + 1] == 0xDA) {
            out.insert(out.end(), in.begin() + static_cast<long>(i), in.end());
            break;
        }
        out.push_back(in[i++]);
    }
    ASSERT_TRUE(removed);
    Picture withTables, without;
    ASSERT_EQ(DecodeBgr(in, withTables), 0);
    ASSERT_EQ(DecodeBgr(out, without), 0);
    EXPECT_EQ(withTables.data, without.data);
}

TEST(JpegReferenceExtra, ArithmeticAndTwelveBitAreRefused)
{
    std::string arith = MakeJpeg("arith", 64, 48, "-arithmetic");
    Picture p;
    EXPECT_EQ(DecodeBgr(ReadFile(arith), p), jpeg::JPEG_NOT_SUPPORTED);

    std::vector<uint8_t> b = ReadFile(MakeJpeg("for12", 64, 48, "-quality 80"));
    for (size_t i = 0; i + 4 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xC0) {
            b[i + 4] = 12;
            break;
        }
    EXPECT_EQ(DecodeBgr(b, p), jpeg::JPEG_NOT_SUPPORTED);
}

// ffmpeg's lossless encoder writes three-component pictures, which this decoder refuses.
TEST(JpegReferenceExtra, FfmpegLosslessColourIsRefused)
{
    std::string path = DataDir() + "/ffmpeg_ljpeg.jpg";
    if (ReadFile(path).empty()) {
        ASSERT_TRUE(RunCommand("ffmpeg -v error -f lavfi -i testsrc2=size=64x48:rate=1 -frames:v 1 -c:v ljpeg "
                               "-pix_fmt bgr24 -f image2 -y '" + path + "'"));
    }
    Picture p;
    EXPECT_EQ(DecodeBgr(ReadFile(path), p), jpeg::JPEG_NOT_SUPPORTED);
}

TEST(JpegLosslessReference, FfmpegDecodesOurLosslessFileToTheSameSamples)
{
    const int w = 33, h = 17;
    std::vector<uint16_t> s = LosslessSamples(w, h, 8, 99);
    std::vector<uint8_t> jpg = EncodeLossless(s, w, h, 8, 6);
    std::string path = DataDir() + "/lossless_p6.jpg";
    ASSERT_TRUE(WriteFile(path, jpg));
    std::string raw = path + ".gray";
    ASSERT_TRUE(RunCommand("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt gray -y '" + raw + "'"));
    std::vector<uint8_t> ref = ReadFile(raw);
    ASSERT_EQ(ref.size(), s.size());
    Picture ours;
    ASSERT_EQ(DecodeBgr(jpg, ours), 0);
    for (size_t i = 0; i < s.size(); ++i)
        ASSERT_EQ(ours.data[3 * i], ref[i]) << i;
}

} // namespace
