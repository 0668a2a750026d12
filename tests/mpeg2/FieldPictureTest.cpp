// Field pictures, 16x8, field-in-frame and dual-prime prediction, which ffmpeg's encoder
// never makes: streams written by the test writer from known flat content, checked
// against the pictures the prediction rules give and against ffmpeg's decode.
#include <gtest/gtest.h>

#include "tests/mpeg2/Mpeg2Material.h"
#include "tests/mpeg2/Mpeg2Writer.h"
#include "tests/support/TestFiles.h"

using namespace mpeg2_test;

namespace {

constexpr int W = 64, H = 96;   // 4 x 6 macroblocks, three macroblock rows per field

struct Frame {
    std::vector<uint8_t> y = std::vector<uint8_t>(W * H), cb = std::vector<uint8_t>(W * H / 4),
                         cr = std::vector<uint8_t>(W * H / 4);
    std::vector<uint8_t> Packed() const
    {
        std::vector<uint8_t> p = y;
        p.insert(p.end(), cb.begin(), cb.end());
        p.insert(p.end(), cr.begin(), cr.end());
        return p;
    }
};

// Flat values of the intra fields: per field, macroblock and block.
int LumaValue(int field, int r, int c, int block) { return 20 + field * 90 + r * 31 + c * 11 + block * 5; }
int CbValue(int field, int r, int c) { return 60 + field * 70 + r * 13 + c * 7; }
int CrValue(int field, int r, int c) { return 200 - field * 50 - r * 9 - c * 17; }

// Frame 0 as coded: two intra field pictures.
Frame IntraFrame()
{
    Frame f;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int fy = y >> 1, r = fy / 16, c = x / 16;
            const int block = ((fy % 16) / 8) * 2 + (x % 16) / 8;
            f.y[y * W + x] = static_cast<uint8_t>(LumaValue(y & 1, r, c, block));
        }
    for (int y = 0; y < H / 2; ++y)
        for (int x = 0; x < W / 2; ++x) {
            const int fy = y >> 1, r = fy / 8, c = x / 8;
            f.cb[y * W / 2 + x] = static_cast<uint8_t>(CbValue(y & 1, r, c));
            f.cr[y * W / 2 + x] = static_cast<uint8_t>(CrValue(y & 1, r, c));
        }
    return f;
}

// A field picture's samples from a rule: source(field, fieldLine, x, plane) for every line
// of the given field, where the rule may read the frame being built.
template <class Rule>
void BuildField(Frame& out, int field, Rule rule)
{
    for (int fy = 0; fy < H / 2; ++fy)
        for (int x = 0; x < W; ++x)
            out.y[(2 * fy + field) * W + x] = rule(0, fy, x);
    for (int fy = 0; fy < H / 4; ++fy)
        for (int x = 0; x < W / 2; ++x) {
            out.cb[(2 * fy + field) * W / 2 + x] = rule(1, fy, x);
            out.cr[(2 * fy + field) * W / 2 + x] = rule(2, fy, x);
        }
}

uint8_t Sample(const Frame& f, int plane, int field, int fy, int x)
{
    if (plane == 0)
        return f.y[(2 * fy + field) * W + x];
    const auto& p = plane == 1 ? f.cb : f.cr;
    return p[(2 * fy + field) * W / 2 + x];
}

std::vector<uint8_t> WriteStream()
{
    Mpeg2Writer m(W, H);
    m.SequenceHeader();
    // Frame 0: top and bottom intra fields.
    for (int field = 0; field < 2; ++field) {
        m.PictureHeader({1, field + 1, 0, 0, 0});
        for (int r = 0; r < 3; ++r) {
            m.SliceStart(r);
            for (int c = 0; c < 4; ++c) {
                const int v[6] = {LumaValue(field, r, c, 0), LumaValue(field, r, c, 1), LumaValue(field, r, c, 2),
                                  LumaValue(field, r, c, 3), CbValue(field, r, c),      CrValue(field, r, c)};
                m.IntraMacroblock(v);
            }
            m.SliceEnd();
        }
    }
    // Frame 1: P fields. Even columns field prediction, odd columns 16x8.
    for (int field = 0; field < 2; ++field) {
        m.PictureHeader({2, field + 1, 0, 0, 1});
        for (int r = 0; r < 3; ++r) {
            m.SliceStart(r);
            for (int c = 0; c < 4; ++c) {
                if (c % 2 == 0)
                    m.PMacroblock(1, field == 0 ? 1 : 0, 0);
                else
                    m.PMacroblock(2, field == 0 ? 0 : 1, field == 0 ? 1 : 0);
            }
            m.SliceEnd();
        }
    }
    // Frame 2: P frame picture: dual prime and field-in-frame prediction. Dual prime reads
    // half a line beyond its macroblock, so it stays off the picture's edges.
    m.PictureHeader({2, 3, 1, 0, 2});
    for (int r = 0; r < 6; ++r) {
        m.SliceStart(r);
        for (int c = 0; c < 4; ++c) {
            if (c % 3 == 2 || r == 0 || r == 5)
                m.PMacroblock(1, 1, 0);
            else if (c % 3 == 0)
                m.PMacroblock(3, 0, 0, 0, 0);
            else
                m.PMacroblock(3, 0, 0, 1, -1);
        }
        m.SliceEnd();
    }
    // Frame 3: P fields with dual prime.
    for (int field = 0; field < 2; ++field) {
        m.PictureHeader({2, field + 1, 0, 0, 3});
        for (int r = 0; r < 3; ++r) {
            m.SliceStart(r);
            for (int c = 0; c < 4; ++c) {
                if (r == 1)
                    m.PMacroblock(3, 0, 0, c % 2 ? -1 : 0, field ? 1 : 0);
                else
                    m.PMacroblock(1, field, 0);
            }
            m.SliceEnd();
        }
    }
    return m.Finish();
}

TEST(Mpeg2FieldPictures, KnownContentAndFfmpegAgree)
{
    const auto stream = WriteStream();
    const std::string path = DataDir() + "/written_fields.m2v";
    lumo_test::WriteFile(path, stream);
    std::remove((path + ".yuv420p.yuv").c_str());
    std::remove((path + ".yuv420p.yuv.size").c_str());
    const auto decoded = DecodeStream(stream);
    ASSERT_EQ(decoded.size(), 4u);
    for (const auto& d : decoded)
        EXPECT_EQ(d.corrupted, 0);

    // Frame 0: the intra fields exactly.
    const Frame f0 = IntraFrame();
    EXPECT_EQ(decoded[0].planes, f0.Packed());

    // Frame 1: zero-vector field and 16x8 predictions; the second field's opposite-parity
    // reference is the first field of the same frame.
    Frame f1;
    BuildField(f1, 0, [&](int plane, int fy, int x) {
        const int mbCol = plane ? x / 8 : x / 16;
        const int lines = plane ? 8 : 16;
        if (mbCol % 2 == 0)
            return Sample(f0, plane, 1, fy, x);
        return Sample(f0, plane, (fy % lines) < lines / 2 ? 0 : 1, fy, x);
    });
    BuildField(f1, 1, [&](int plane, int fy, int x) {
        const int mbCol = plane ? x / 8 : x / 16;
        const int lines = plane ? 8 : 16;
        if (mbCol % 2 == 0)
            return Sample(f1, plane, 0, fy, x);
        return (fy % lines) < lines / 2 ? Sample(f0, plane, 1, fy, x) : Sample(f1, plane, 0, fy, x);
    });
    EXPECT_EQ(decoded[1].planes, f1.Packed());

    // Frame 2, field-in-frame column: top lines from the reference's bottom
    // field, bottom lines from its top field.
    for (int y = 0; y < H; ++y)
        for (int x = 32; x < 48; ++x)
            ASSERT_EQ(decoded[2].planes[y * W + x], Sample(f1, 0, (y & 1) ? 0 : 1, y >> 1, x)) << y << "," << x;

    // Everything, dual prime included, as ffmpeg decodes it.
    const auto reference = ReferenceFrames(path, "yuv420p");
    ASSERT_EQ(reference.size(), decoded.size());
    for (size_t i = 0; i < decoded.size(); ++i)
        EXPECT_EQ(decoded[i].planes, reference[i]) << "frame " << i;

    // The same pictures with slice threads.
    const auto threaded = DecodeStream(stream, {4});
    ASSERT_EQ(threaded.size(), decoded.size());
    for (size_t i = 0; i < decoded.size(); ++i)
        EXPECT_EQ(threaded[i].planes, decoded[i].planes);
}

// Dual prime on the top macroblock row reads half a line above the picture: the fetch is
// edge-extended and the picture reported damaged, the earlier pictures stay clean.
TEST(Mpeg2FieldPictures, VectorLeavingThePictureMarksIt)
{
    Mpeg2Writer m(W, H);
    m.SequenceHeader();
    m.PictureHeader({1, 3, 1, 0, 0});
    for (int r = 0; r < 6; ++r) {
        m.SliceStart(r);
        for (int c = 0; c < 4; ++c) {
            const int v[6] = {50 + r, 60 + c, 70, 80, 90, 100};
            m.IntraMacroblock(v);
        }
        m.SliceEnd();
    }
    m.PictureHeader({2, 3, 1, 0, 1});
    for (int r = 0; r < 6; ++r) {
        m.SliceStart(r);
        for (int c = 0; c < 4; ++c)
            m.PMacroblock(3, 0, 0, 0, 0);
        m.SliceEnd();
    }
    const auto decoded = DecodeStream(m.Finish());
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_EQ(decoded[0].corrupted, 0);
    EXPECT_EQ(decoded[1].corrupted, 1);
}

// MPEG-1 D pictures: one DC value per block, each macroblock closed by a marker bit.
TEST(Mpeg1DPictures, DecodeToTheirDcValues)
{
    for (int marker : {1, 0}) {
        Mpeg2Writer m(32, 32);
        m.Mpeg1SequenceHeader();
        m.Mpeg1DPictureHeader(0);
        for (int r = 0; r < 2; ++r) {
            m.SliceStart(r);
            for (int c = 0; c < 2; ++c) {
                const int v[6] = {10 + 40 * r + 10 * c, 30, 50, 70 + c, 100 + r, 200 - c};
                m.Mpeg1DMacroblock(v, marker);
            }
            m.SliceEnd();
        }
        const auto decoded = DecodeStream(m.Finish());
        ASSERT_EQ(decoded.size(), 1u);
        EXPECT_EQ(decoded[0].corrupted, marker ? 0 : 1);
        if (!marker)
            continue;
        const auto& p = decoded[0].planes;
        const int lumaBlock[4] = {0, 1, 2, 3};
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const int r = y / 16, c = x / 16, b = lumaBlock[((y % 16) / 8) * 2 + (x % 16) / 8];
                const int v[4] = {10 + 40 * r + 10 * c, 30, 50, 70 + c};
                ASSERT_EQ(p[y * 32 + x], v[b]) << x << "," << y;
            }
        EXPECT_EQ(p[32 * 32], 100);                   // Cb of macroblock (0, 0)
        EXPECT_EQ(p[32 * 32 + 16 * 16 + 8], 199);     // Cr of macroblock (0, 1)
    }
}

// An invalid motion_code ends its slice and flags the picture; the next slice decodes.
TEST(Mpeg2FieldPictures, InvalidMotionCodeEndsTheSlice)
{
    Mpeg2Writer m(32, 32);
    m.SequenceHeader();
    m.PictureHeader({1, 3, 1, 1, 0});
    for (int r = 0; r < 2; ++r) {
        m.SliceStart(r);
        for (int c = 0; c < 2; ++c) {
            const int v[6] = {90, 90, 90, 90, 128, 128};
            m.IntraMacroblock(v);
        }
        m.SliceEnd();
    }
    m.PictureHeader({2, 3, 1, 1, 1});
    m.SliceStart(0);
    m.w.Put(1, 1);             // address increment 1
    m.w.Put(1, 3);             // motion compensated, not coded
    m.w.Put(0b00000010000, 11); // no motion_code starts this way
    m.SliceEnd();
    m.SliceStart(1);
    m.PMacroblock(2, 0, 0);
    m.PMacroblock(2, 0, 0);
    m.SliceEnd();
    const auto decoded = DecodeStream(m.Finish());
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_EQ(decoded[0].corrupted, 0);
    EXPECT_EQ(decoded[1].corrupted, 1);
    EXPECT_EQ(decoded[1].planes[16 * 32 + 5], 90);   // the second slice copied its reference
}

}  // namespace
