// Hand-made H.263 bitstreams with known content: header checks, code tables, picture
// geometry, and the decoder's resynchronisation and concealment.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/h263/H263Session.h"
#include "tests/h263/H263Writer.h"
#include "umc/h263/H263Bitstream.h"
#include "umc/h263/H263MacroblockTools.h"
#include "umc/h263/H263Picture.h"
#include "umc/h263/H263VideoDecoder.h"

using namespace h263test;
using namespace UMC;

namespace {

int ParseHeader(std::vector<uint8_t> bytes, H263DecoderState& s)
{
    bytes.resize(bytes.size() + 8, 0x80); // data after the header, so that it is not cut short
    H263SetInput(s, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return H263DecodePictureHeader(s);
}

// PLUSPTYPE header with a custom picture format.
void WritePlusHeader(BitWriter& w, int sourceFormat, int type, int pwi, int phi, int parCode = 2,
                     bool customClock = false, int divisor = 1)
{
    w.Put(0x20, 22);
    w.Put(0, 8);
    w.Put(2, 2);
    w.Put(0, 3);
    w.Put(7, 3); // PLUSPTYPE
    w.Put(1, 3); // UFEP
    w.Put(static_cast<uint32_t>(sourceFormat), 3);
    w.Put(customClock ? 1 : 0, 1);
    w.Put(0, 10); // options
    w.Put(8, 4);  // 1 000
    w.Put(static_cast<uint32_t>(type), 3);
    w.Put(0, 3);
    w.Put(1, 3); // 001
    w.Put(0, 1); // CPM
    if (sourceFormat == 6) {
        w.Put(static_cast<uint32_t>(parCode), 4);
        w.Put(static_cast<uint32_t>(pwi), 9);
        w.Put(1, 1);
        w.Put(static_cast<uint32_t>(phi), 9);
        if (parCode == 15)
            w.Put(0, 16); // EPAR 0:0
    }
    if (customClock) {
        w.Put(0, 1);
        w.Put(static_cast<uint32_t>(divisor), 7);
        w.Put(0, 2); // ETR
    }
    w.Put(5, 5); // PQUANT
    w.Put(0, 1); // PEI
}

std::vector<uint8_t> PlusHeader(int sourceFormat, int type, int pwi, int phi, int parCode = 2, bool customClock = false,
                                int divisor = 1)
{
    BitWriter w;
    WritePlusHeader(w, sourceFormat, type, pwi, phi, parCode, customClock, divisor);
    return w.Bytes();
}

TEST(H263Header, RefusedHeaders)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    auto baseline = [](int firstBits, int format) {
        BitWriter w;
        w.Put(0x20, 22);
        w.Put(0, 8);
        w.Put(static_cast<uint32_t>(firstBits), 2);
        w.Put(0, 3);
        w.Put(static_cast<uint32_t>(format), 3);
        w.Put(0, 5);
        w.Put(5, 5);
        w.Put(0, 2);
        return w.Bytes();
    };
    const Case cases[] = {
        {"PTYPE not starting 10", baseline(3, 2)},
        {"source format 0", baseline(2, 0)},
        {"source format 6", baseline(2, 6)},
        {"OPPTYPE format 7", PlusHeader(7, 0, 43, 36)},
        {"OPPTYPE format 0", PlusHeader(0, 0, 43, 36)},
        {"MPPTYPE type 6", PlusHeader(2, 6, 43, 36)},
        {"MPPTYPE type 7", PlusHeader(2, 7, 43, 36)},
        {"EPAR 0", PlusHeader(6, 0, 43, 36, 15)},
        {"clock divisor 0", PlusHeader(2, 0, 43, 36, 2, true, 0)},
    };
    for (const Case& c : cases) {
        H263DecoderState s;
        EXPECT_EQ(ParseHeader(c.bytes, s), H263_BAD_HEADER) << c.what;
    }
}

TEST(H263Header, GeometryOfFormats)
{
    struct Case {
        int pwi, phi;
        int mbWidth, mbHeight, rowsPerGob, gobs;
    };
    const Case cases[] = {
        {179, 144, 45, 36, 2, 18}, // 720 x 576
        {351, 288, 88, 72, 4, 18}, // 1408 x 1152
        {87, 116, 22, 29, 2, 15},  // 352 x 464: a last GOB of one row
        {511, 511, 128, 128, 4, 32}, // the largest custom format
        {43, 36, 11, 9, 1, 9},     // 176 x 144
    };
    for (const Case& c : cases) {
        H263DecoderState s;
        ASSERT_EQ(ParseHeader(PlusHeader(6, 0, c.pwi, c.phi), s), H263_OK);
        EXPECT_EQ(s.width, (c.pwi + 1) * 4);
        EXPECT_EQ(s.height, c.phi * 4);
        EXPECT_EQ(s.mbWidth, c.mbWidth);
        EXPECT_EQ(s.mbHeight, c.mbHeight);
        EXPECT_EQ(s.mbRowsPerGob, c.rowsPerGob);
        EXPECT_EQ(s.gobCount, c.gobs);
        // One row flag per macroblock row, however tall the picture.
        ASSERT_EQ(H263InitDecoder(s, -1, -1), H263_OK);
        EXPECT_EQ(s.rowFlags.size(), static_cast<size_t>(c.mbHeight));
    }
}

// An intra picture 176 pixels wide and phi x 4 lines high, flat at value.
std::vector<uint8_t> FlatPlusPicture(int phi, int value)
{
    BitWriter w;
    WritePlusHeader(w, 6, 0, 43, phi);
    for (int k = 0; k < 11 * ((phi + 3) / 4); ++k)
        FlatIntraMb(w, value);
    return w.Bytes();
}

TEST(H263Header, PictureWithoutLinesIsReadButNotDecoded)
{
    // A custom format of PHI 0 is read as it stands: 176 x 0, no macroblock rows.
    H263DecoderState s;
    ASSERT_EQ(ParseHeader(PlusHeader(6, 0, 43, 0), s), H263_OK);
    EXPECT_EQ(s.width, 176);
    EXPECT_EQ(s.height, 0);
    EXPECT_EQ(s.mbHeight, 0);
    EXPECT_EQ(s.gobCount, 0);

    // Such a picture has nothing to decode or show: as the first picture the decoder cannot
    // be set up on it; later it is a failed picture, and the pictures after it decode.
    auto picture = FlatPlusPicture;
    auto empty = picture(0, 0);
    Session first;
    EXPECT_NE(first.Start(empty), UMC_OK);

    Session t;
    auto a = picture(36, 60), b = picture(36, 140);
    ASSERT_EQ(t.Start(a), UMC_OK);
    ASSERT_EQ(t.Decode(a), UMC_OK);
    EXPECT_EQ(t.Decode(empty), UMC_OK);
    EXPECT_TRUE(t.decoder.InputDamaged());
    ASSERT_EQ(t.Decode(b), UMC_OK);
    EXPECT_EQ(t.out.GetPlanePointer(0)[100 * t.out.GetPlanePitch(0) + 100], 140);
}

// One call of a decoder with reordering and what it is to give: its result, whether it finds
// its input damaged, and the picture it hands out, by the luma at (2, 2) of the fourth
// macroblock of macroblock rows 0 and 8 (-1: no picture).
struct ReorderStep {
    std::vector<uint8_t>* bytes; // NULL: end of stream
    Status status;
    bool damaged;
    int top, bottom;
};

void ExpectSteps(Session& t, const std::vector<ReorderStep>& steps)
{
    auto luma = [&](int row) { return t.out.GetPlanePointer(0)[(16 * row + 2) * t.out.GetPlanePitch(0) + 16 * 3 + 2]; };
    for (size_t k = 0; k < steps.size(); ++k) {
        const ReorderStep& step = steps[k];
        t.out.frameType = 0;
        if (step.bytes) {
            EXPECT_EQ(t.Decode(*step.bytes), step.status) << "step " << k;
        } else {
            EXPECT_EQ(t.decoder.GetFrame(nullptr, &t.out), step.status) << "step " << k;
        }
        EXPECT_EQ(t.decoder.InputDamaged(), step.damaged) << "step " << k;
        if (step.top < 0) {
            EXPECT_EQ(t.out.frameType, 0) << "step " << k;
            continue;
        }
        ASSERT_NE(t.out.frameType, 0) << "step " << k;
        EXPECT_EQ(luma(0), step.top) << "step " << k;
        EXPECT_EQ(luma(8), step.bottom) << "step " << k;
    }
}

TEST(H263Decoder, WithReorderingAFailedPictureStillHandsOutTheOneHeldBack)
{
    // Pictures flat at 60, 100, a picture at 180 cut after its fourth row, one that cannot be
    // decoded at all, and one at 220. The call that fails on a picture still hands out the
    // picture held back before it, and says the failure through InputDamaged only; the cut
    // picture comes next, concealed from its reference below the rows it had. A call that
    // decodes nothing hands out nothing: no picture goes out twice.
    auto a = FlatPlusPicture(36, 60), b = FlatPlusPicture(36, 100), e = FlatPlusPicture(36, 220);
    auto cut = FlatPlusPicture(36, 180);
    cut.resize(cut.size() * 4 / 9);
    auto none = FlatPlusPicture(0, 0);
    Session t;
    ASSERT_EQ(t.Start(a, 176, 144, true), UMC_OK);
    ExpectSteps(t, {
                       {&a, UMC_ERR_NOT_ENOUGH_DATA, false, -1, -1},
                       {&b, UMC_OK, false, 60, 60},
                       {&cut, UMC_OK, true, 100, 100},
                       {&none, H263VideoDecoder::kPictureError, true, -1, -1},
                       {&e, UMC_OK, false, 180, 100},
                       {nullptr, UMC_OK, false, 220, 220},
                   });
}

TEST(H263Header, IPictureDropsPredictionModes)
{
    BitWriter w;
    PictureHeader(w, 0, 2, 0, 5, true);
    H263DecoderState s;
    ASSERT_EQ(ParseHeader(w.Bytes(), s), H263_OK);
    EXPECT_EQ(s.advancedPrediction, 0u);
}

struct Bits {
    std::vector<uint8_t> bytes;
    H263DecoderState s;
    explicit Bits(const char* code)
    {
        BitWriter w;
        w.Code(code);
        w.Put(0xFFFF, 16);
        bytes = w.Bytes();
        H263SetInput(s, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    long Consumed() const { return (s.bits.readPos - bytes.data()) * 8 + s.bits.bitOffset; }
};

TEST(H263Codes, MacroblockTypeOfPPictures)
{
    struct Case {
        const char* code;
        int type, cbpc, length;
    };
    const Case cases[] = {
        {"1", 0, 0, 1},           {"000101", 0, 3, 6},        {"000000101", 1, 3, 9}, {"00000101", 2, 3, 8},
        {"0000011", 3, 3, 7},     {"000000010", 4, 3, 9},     {"000000001", 255, 0, 9},
        {"00000000010", 5, 0, 11}, {"0000000001100", 5, 1, 13}, {"0000000001101", 5, 1, 13},
        {"0000000001110", 5, 2, 13}, {"0000000001111", 5, 3, 13},
    };
    for (const Case& c : cases) {
        Bits b(c.code);
        int type = -1, cbpc = -1;
        ASSERT_EQ(H263DecodeMCBPC_P(b.s, &type, &cbpc), H263_OK) << c.code;
        EXPECT_EQ(type, c.type) << c.code;
        EXPECT_EQ(cbpc, c.cbpc) << c.code;
        EXPECT_EQ(b.Consumed(), c.length) << c.code;
    }
    Bits bad("0000000000010");
    int type = 0, cbpc = 0;
    EXPECT_EQ(H263DecodeMCBPC_P(bad.s, &type, &cbpc), H263_DAMAGED);
}

TEST(H263Codes, ModifiedQuantisation)
{
    struct Case {
        const char* code;
        int before, after;
    };
    const Case cases[] = {{"11", 31, 26}, {"10", 1, 3}, {"10", 20, 18}, {"11", 20, 22}, {"000111", 9, 7}};
    for (const Case& c : cases) {
        Bits b(c.code);
        b.s.quant = c.before;
        const int chroma = H263DecodeModifiedDQUANT(b.s);
        EXPECT_EQ(b.s.quant, c.after) << c.code << " at " << c.before;
        EXPECT_EQ(chroma, H263ChromaQuant(c.after));
    }
}

TEST(H263Codes, ReversibleVectorDifferences)
{
    // +1 +1 is followed by one discarded bit; 0 and -3 are not.
    Bits ones("000" "000" "1");
    int x = 0, y = 0;
    H263DecodeMVDRvlc(ones.s, &x, &y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 1);
    EXPECT_EQ(ones.Consumed(), 7);
    Bits other("1" "01110");
    H263DecodeMVDRvlc(other.s, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, -3);
    EXPECT_EQ(other.Consumed(), 6);
}

TEST(H263Codes, VectorsWrapIntoTheRange)
{
    // Predictor 31 (left neighbour) plus a difference of 1 becomes -32.
    Bits b("010" "1"); // MVD x = +1 (half-sample units), y = 0
    b.s.mbWidth = 2;
    b.s.mbHeight = 1;
    H263MacroblockInfo mbs[2];
    mbs[0].mv[0] = {31, 0};
    ASSERT_EQ(H263PredictMV(b.s, &mbs[1], 0, 0, 1, false), H263_OK);
    EXPECT_EQ(mbs[1].mv[0].x, -32);
    EXPECT_EQ(mbs[1].mv[0].y, 0);
}

TEST(H263Vectors, ChromaVectors)
{
    EXPECT_EQ(H263ChromaMV({3, -3}).x, 1);
    EXPECT_EQ(H263ChromaMV({3, -3}).y, -1);
    EXPECT_EQ(H263ChromaMV({4, -1}).x, 2);
    EXPECT_EQ(H263ChromaMV({4, -1}).y, -1);
    const H263Vector four[4] = {{1, -4}, {1, -4}, {1, -4}, {0, -4}};
    const H263Vector c = H263ChromaMV4(four);
    EXPECT_EQ(c.x, 1);  // sum 3 sixteenths: the half position
    EXPECT_EQ(c.y, -2); // sum -16
}

// The decoder class, reordering off: each call returns the picture it decoded.
struct Session {
    H263VideoDecoder decoder;
    VideoData out;
    int width = 176, height = 144;

    Status Start(std::vector<uint8_t>& first)
    {
        MediaData in;
        in.SetBuffer(first.data(), static_cast<uint32_t>(first.size()));
        in.SetDataSize(static_cast<uint32_t>(first.size()));
        VideoDecoderParams params;
        params.initialData = &in;
        params.flags = 0;
        const Status st = decoder.Init(&params);
        out.Init(width, height, YUV420, 0);
        out.Alloc();
        return st;
    }
    Status Decode(std::vector<uint8_t>& bytes)
    {
        MediaData in;
        in.SetBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
        in.SetDataSize(static_cast<uint32_t>(bytes.size()));
        out.frameType = 0;
        return decoder.GetFrame(&in, &out);
    }
    // Luma sample at the centre of macroblock (row, column).
    int Luma(int row, int column) const
    {
        return out.GetPlanePointer(0)[(16 * row + 8) * out.GetPlanePitch(0) + 16 * column + 8];
    }
};

TEST(H263Decoder, NotCodedPictureRepeatsTheReference)
{
    Session t;
    auto i = RowsPicture(0);
    ASSERT_EQ(t.Start(i), UMC_OK);
    ASSERT_EQ(t.Decode(i), UMC_OK);
    EXPECT_EQ(t.out.frameType, 1);
    BitWriter w;
    PictureHeader(w, 1, 2, 1, 8);
    for (int k = 0; k < 99; ++k)
        SkippedMb(w);
    auto p = w.Bytes();
    ASSERT_EQ(t.Decode(p), UMC_OK);
    EXPECT_EQ(t.out.frameType, 2);
    for (int r = 0; r < 9; ++r)
        EXPECT_EQ(t.Luma(r, 5), 20 * (r + 1));
}

TEST(H263Decoder, DamageIsConcealedUpToTheNextGob)
{
    Session t;
    auto i = RowsPicture(0);
    ASSERT_EQ(t.Start(i), UMC_OK);
    ASSERT_EQ(t.Decode(i), UMC_OK);
    // P picture: GOBs 0 and 1 intra at 250, then an invalid code in GOB 2, then GOB 5
    // follows with intra macroblocks at 240 to the end.
    BitWriter w;
    PictureHeader(w, 1, 2, 1, 8);
    for (int k = 0; k < 22; ++k)
        FlatIntraMbP(w, 250);
    w.Put(0, 1);
    w.Code("0000000000000"); // COD 0, then an invalid MCBPC
    for (int g = 5; g < 9; ++g) {
        GobHeader(w, g, 8);
        for (int k = 0; k < 11; ++k)
            FlatIntraMbP(w, 240);
    }
    auto p = w.Bytes();
    EXPECT_EQ(t.Decode(p), UMC_OK) << "a resynchronised picture is whole";
    for (int r = 0; r < 9; ++r) {
        const int expected = r < 2 ? 250 : (r < 5 ? 20 * (r + 1) : 240);
        EXPECT_EQ(t.Luma(r, 3), expected) << "row " << r;
    }
}

TEST(H263Decoder, TruncatedAndOutOfRangeGobsConcealTheRest)
{
    struct Case {
        const char* what;
        bool outOfRangeGob;
    };
    for (const Case c : {Case{"data ends", false}, Case{"GOB number beyond the picture", true}}) {
        Session t;
        auto i = RowsPicture(0);
        ASSERT_EQ(t.Start(i), UMC_OK);
        ASSERT_EQ(t.Decode(i), UMC_OK);
        BitWriter w;
        PictureHeader(w, 1, 2, 1, 8);
        for (int k = 0; k < 33; ++k)
            FlatIntraMbP(w, 250);
        if (c.outOfRangeGob) {
            GobHeader(w, 20, 8);
            for (int k = 0; k < 11; ++k)
                FlatIntraMbP(w, 240);
        } else {
            FlatIntraMbP(w, 250);
        }
        auto p = w.Bytes();
        if (!c.outOfRangeGob)
            p.resize(p.size() - 3); // the last macroblock is cut
        EXPECT_EQ(t.Decode(p), UMC_OK) << c.what;
        EXPECT_TRUE(t.decoder.InputDamaged()) << c.what;
        EXPECT_EQ(t.out.frameType, 2) << c.what << ": the concealed picture is still shown";
        for (int r = 0; r < 9; ++r)
            EXPECT_EQ(t.Luma(r, 4), r < 3 ? 250 : 20 * (r + 1)) << c.what << ", row " << r;
    }
}

// The PB macroblock of the cases below: INTER with a zero vector and, in Y0, a DC-only
// residual of +3 at QUANT 8; its B half is given by `modb` (and CBPB with a DC-only Y0
// residual of +4 at BQUANT 10 when that code carries one).
void PbMacroblock(BitWriter& w, const char* modb, bool cbpb, bool improved)
{
    w.Code("0");    // COD
    w.Code("1");    // MCBPC: INTER, CBPC 0
    w.Code(modb);
    if (cbpb)
        w.Put(0x20, 6);
    w.Code("1011"); // CBPY: Y0 only (inverted meaning)
    w.Code("1");    // MVD x 0
    w.Code("1");    // MVD y 0
    if (improved && std::strcmp(modb, "110") == 0)
        w.Code("11"); // MVDB (0, 0)
    w.Code("0111"); // TCOEF: last, run 0, level 1
    w.Code("0");
    if (cbpb) {
        w.Code("0111");
        w.Code("0");
    }
}

// A QCIF PB picture of such macroblocks (no MVDB, no CBPB) at QUANT 8.
std::vector<uint8_t> PlainPbPicture(int tr, int trb)
{
    BitWriter w;
    PbPictureHeader(w, tr, 2, 8, trb, 0);
    for (int k = 0; k < 99; ++k)
        PbMacroblock(w, "0", false, false);
    return w.Bytes();
}

TEST(H263PbFrames, BothHalvesFromKnownResiduals)
{
    struct Case {
        const char* what;
        bool improved;
        const char* modb;
        bool cbpb;
        int bY0; // B half of Y0 over the reference
    };
    const Case cases[] = {
        {"PB, no MVDB", false, "0", false, 2},             // (ref + ref + 3 + 1) / 2
        {"PB, MVDB 0 and CBPB", false, "11", true, 6},     // MVDB read as 0 0
        {"improved PB, bidirectional", true, "0", false, 2},
        {"improved PB, bidirectional with CBPB", true, "10", true, 6},
        {"improved PB, backward only", true, "11110", false, 3}, // the P macroblock itself
        {"improved PB, forward only", true, "110", false, 0},    // the reference itself
    };
    for (const Case& c : cases) {
        Session t;
        auto i = RowsPicture(0);
        ASSERT_EQ(t.Start(i), UMC_OK) << c.what;
        ASSERT_EQ(t.Decode(i), UMC_OK) << c.what;
        BitWriter w;
        if (c.improved)
            ImprovedPbPictureHeader(w, 2, 2, 8, 1, 0);
        else
            PbPictureHeader(w, 2, 2, 8, 1, 0);
        for (int k = 0; k < 99; ++k) {
            if (std::strcmp(c.modb, "11") == 0 && !c.improved) {
                // MODB 11: MVDB follows the P vector.
                w.Code("0");
                w.Code("1");
                w.Code("11");
                w.Put(0x20, 6);
                w.Code("1011");
                w.Code("1");
                w.Code("1");
                w.Code("1");
                w.Code("1"); // MVDB 0 0
                w.Code("0111");
                w.Code("0");
                w.Code("0111");
                w.Code("0");
            } else {
                PbMacroblock(w, c.modb, c.cbpb, c.improved);
            }
        }
        auto p = w.Bytes();
        ASSERT_EQ(t.Decode(p), UMC_OK) << c.what;
        EXPECT_EQ(t.out.frameType, 2) << c.what;
        // Without reordering the B half comes first, then (the input left alone) the P half.
        const uint8_t* y = t.out.GetPlanePointer(0);
        const size_t pitch = t.out.GetPlanePitch(0);
        for (int r = 0; r < 9; ++r) {
            EXPECT_EQ(y[(16 * r + 2) * pitch + 16 * 3 + 2], 20 * (r + 1) + c.bY0) << c.what << ": B half, row " << r;
            EXPECT_EQ(y[(16 * r + 12) * pitch + 16 * 3 + 12], 20 * (r + 1)) << c.what << ": B half, row " << r;
        }
        MediaData in;
        in.SetBuffer(p.data(), static_cast<uint32_t>(p.size()));
        in.SetDataSize(static_cast<uint32_t>(p.size()));
        ASSERT_EQ(t.decoder.GetFrame(&in, &t.out), UMC_OK) << c.what;
        EXPECT_EQ(in.GetDataSize(), p.size()) << c.what << ": the input waits";
        for (int r = 0; r < 9; ++r)
            EXPECT_EQ(y[(16 * r + 2) * pitch + 16 * 3 + 2], 20 * (r + 1) + 3) << c.what << ": P half, row " << r;
    }
}

// Without reordering, a PB picture's P half waits for the next call; a new Init in between
// starts another stream, whose first picture is decoded by the first call, not passed over
// for the old stream's P half.
TEST(H263PbFrames, ANewInitDropsTheWaitingPHalf)
{
    Session t;
    auto i = RowsPicture(0);
    ASSERT_EQ(t.Start(i), UMC_OK);
    ASSERT_EQ(t.Decode(i), UMC_OK);
    auto pb = PlainPbPicture(2, 1);
    ASSERT_EQ(t.Decode(pb), UMC_OK); // the B half; the P half waits

    auto next = FlatPlusPicture(36, 60); // QCIF, flat at 60
    ASSERT_EQ(t.Start(next), UMC_OK);
    MediaData in;
    in.SetBuffer(next.data(), static_cast<uint32_t>(next.size()));
    in.SetDataSize(static_cast<uint32_t>(next.size()));
    t.out.frameType = 0;
    ASSERT_EQ(t.decoder.GetFrame(&in, &t.out), UMC_OK);
    EXPECT_EQ(t.out.frameType, 1);
    EXPECT_LT(in.GetDataSize(), next.size()) << "the picture is read";
    for (int r = 0; r < 9; ++r)
        EXPECT_EQ(t.Luma(r, 4), 60) << "row " << r;
}

TEST(H263PbFrames, SameInstantIsDamagedNotDivided)
{
    Session t;
    auto i = RowsPicture(5);
    ASSERT_EQ(t.Start(i), UMC_OK);
    ASSERT_EQ(t.Decode(i), UMC_OK);
    auto p = PlainPbPicture(5, 1); // the same TR as the picture before
    EXPECT_EQ(t.Decode(p), UMC_OK);
    EXPECT_TRUE(t.decoder.InputDamaged());
    EXPECT_EQ(t.out.frameType, 2);
}

TEST(H263PbFrames, WithReorderingACutPbPictureCostsOnlyItsTwoHalves)
{
    // An I picture, a P picture flat at 100, a PB picture on it cut after its fourth row, and
    // a P picture flat at 200. The PB picture's call hands out the P picture before it whole;
    // its B half (Y0 at 102 where decoded) and P half (103) follow, each concealed from the
    // reference (100) below the rows the PB picture had, then the last P picture.
    auto i = RowsPicture(0), p1 = FlatPPicture(1, 100), p4 = FlatPPicture(4, 200);
    auto pb = PlainPbPicture(3, 2);
    pb.resize(pb.size() * 4 / 9);
    h263test::Session t; // the one that takes reordering
    ASSERT_EQ(t.Start(i, 176, 144, true), UMC_OK);
    ExpectSteps(t, {
                       {&i, UMC_ERR_NOT_ENOUGH_DATA, false, -1, -1},
                       {&p1, UMC_OK, false, 20, 180},
                       {&pb, UMC_OK, true, 100, 100},
                       {&p4, UMC_OK, false, 102, 100},
                       {nullptr, UMC_OK, false, 103, 100},
                       {nullptr, UMC_OK, false, 200, 200},
                   });
}

TEST(H263BPictures, PredictionsBetweenTheTwoReferences)
{
    // I picture rows at 20, 40, ...; P picture all intra at 200; B pictures between them.
    struct Case {
        const char* what;
        const char* mb; // the code of every B macroblock
        int kind;       // 0 average, 1 forward, 2 backward
    };
    const Case cases[] = {
        {"skipped: direct with zero vectors", "1", 0},
        {"direct without residual", "0" "11" "0" "11", 0}, // MBTYPE direct, CBPC 0, CBPY inter 0
        {"forward, zero vector", "0" "100" "1" "1", 1},
        {"backward, zero vector", "0" "010" "1" "1", 2},
        {"bidirectional, zero vectors", "0" "00100" "1" "1" "1" "1", 0},
    };
    for (const Case& c : cases) {
        for (bool reorder : {false, true}) {
            Session t;
            auto i = RowsPicture(0);
            MediaData in0;
            in0.SetBuffer(i.data(), static_cast<uint32_t>(i.size()));
            in0.SetDataSize(static_cast<uint32_t>(i.size()));
            VideoDecoderParams params;
            params.initialData = &in0;
            params.flags = reorder ? FLAG_VDEC_REORDER : 0;
            ASSERT_EQ(t.decoder.Init(&params), UMC_OK);
            t.out.Init(176, 144, YUV420, 0);
            t.out.Alloc();
            t.Decode(i);
            auto p = FlatPPicture(2, 200);
            const Status sp = t.Decode(p);
            ASSERT_EQ(sp, UMC_OK) << c.what;
            if (reorder) {
                EXPECT_EQ(t.Luma(4, 4), 100) << c.what << ": the I picture comes out with the P picture";
            }
            BitWriter wb;
            BPictureHeader(wb, 1, 2, 8);
            for (int k = 0; k < 99; ++k)
                wb.Code(c.mb);
            auto b = wb.Bytes();
            ASSERT_EQ(t.Decode(b), UMC_OK) << c.what;
            EXPECT_EQ(t.out.frameType, 3) << c.what;
            for (int r = 0; r < 9; ++r) {
                const int ref = 20 * (r + 1);
                const int expected = c.kind == 1 ? ref : (c.kind == 2 ? 200 : (ref + 200 + 1) / 2);
                EXPECT_EQ(t.Luma(r, 7), expected) << c.what << ", row " << r << (reorder ? ", reordered" : "");
            }
            if (reorder) {
                // The P picture follows at the end of the stream.
                ASSERT_EQ(t.decoder.GetFrame(nullptr, &t.out), UMC_OK);
                EXPECT_EQ(t.Luma(4, 4), 200);
            }
        }
    }
}

// 144 x 176 (9 x 11 macroblocks) intra picture, rows flat at 10, 30, ...
std::vector<uint8_t> TallPicture(int tr)
{
    BitWriter w;
    w.Put(0x20, 22);
    w.Put(static_cast<uint32_t>(tr), 8);
    w.Put(2, 2);
    w.Put(0, 3);
    w.Put(7, 3);  // PLUSPTYPE
    w.Put(1, 3);  // UFEP
    w.Put(6, 3);  // custom format
    w.Put(0, 11);
    w.Put(8, 4);
    w.Put(0, 3);  // I
    w.Put(0, 3);
    w.Put(1, 3);
    w.Put(0, 1);  // CPM
    w.Put(2, 4);  // pixel aspect
    w.Put(35, 9); // (35 + 1) * 4 = 144
    w.Put(1, 1);
    w.Put(44, 9); // 44 * 4 = 176
    w.Put(8, 5);  // PQUANT
    w.Put(0, 1);  // PEI
    for (int r = 0; r < 11; ++r)
        for (int c = 0; c < 9; ++c)
            FlatIntraMb(w, 10 + 20 * r);
    return w.Bytes();
}

TEST(H263Decoder, ShapeChangeWithTheSameAreaRelaysTheFrames)
{
    // 176 x 144 (11 x 9 macroblocks), then 144 x 176 (9 x 11): as many macroblocks in
    // another shape. The second picture is cut after two rows: the rest is concealed from
    // the first picture where that one has macroblocks, and kept where it has none.
    Session t;
    auto first = RowsPicture(0);
    ASSERT_EQ(t.Start(first), UMC_OK);
    ASSERT_EQ(t.Decode(first), UMC_OK);
    auto tall = TallPicture(1);
    auto cut = tall;
    // The header has 98 bits and each macroblock 53: two rows and part of the next one.
    cut.resize((98 + 18 * 53 + 20) / 8);
    t.out.Close();
    t.out.Init(144, 176, YUV420, 0);
    t.out.Alloc();
    EXPECT_EQ(t.Decode(cut), UMC_OK);
    EXPECT_TRUE(t.decoder.InputDamaged());
    EXPECT_EQ(t.decoder.State()->current.mbWidth, 9);
    EXPECT_EQ(t.decoder.State()->current.mbHeight, 11);
    VideoDecoderParams info;
    ASSERT_EQ(t.decoder.GetInfo(&info), UMC_OK);
    EXPECT_EQ(info.streamInfo.width, 144);
    EXPECT_EQ(info.streamInfo.height, 176);
    EXPECT_EQ(t.Luma(0, 4), 10);
    EXPECT_EQ(t.Luma(1, 4), 30);
    EXPECT_EQ(t.Luma(5, 4), 20 * 6) << "concealed from the first picture";
    EXPECT_EQ(t.Luma(10, 4), 0) << "no macroblock there in the first picture: the new frame's black";
    // A whole picture of the new shape decodes completely.
    EXPECT_EQ(t.Decode(tall), UMC_OK);
    EXPECT_EQ(t.Luma(10, 8), 10 + 20 * 10);
}

// Luma of an enhancement layer's current picture at (x, y).
int LayerLuma(H263VideoDecoder& decoder, int layer, int x, int y)
{
    const H263LayerFrames* set = decoder.State()->layerFrames[layer].get();
    if (!set || !set->a.memId)
        return -1;
    auto* block = static_cast<uint8_t*>(decoder.GetAllocator()->Lock(set->a.memId));
    const int value = block[(16 + y) * set->a.yPitch + 16 + x];
    decoder.GetAllocator()->Unlock(set->a.memId);
    return value;
}

TEST(H263Scalability, EnhancementLayersOverTheBaseLayer)
{
    Session t;
    auto i = RowsPicture(0);
    ASSERT_EQ(t.Start(i), UMC_OK);
    ASSERT_EQ(t.Decode(i), UMC_OK);
    // An EP picture before its layer's first EI picture is refused.
    BitWriter ep0;
    EnhancementPictureHeader(ep0, 0, 2, 5, 2, 1, 8);
    auto ep0Bytes = ep0.Bytes();
    EXPECT_EQ(t.Decode(ep0Bytes), UMC_OK);
    EXPECT_TRUE(t.decoder.InputDamaged());
    // SNR layer 2: EI of not-coded macroblocks, a copy of the base picture; not shown.
    BitWriter ei;
    EnhancementPictureHeader(ei, 0, 2, 4, 2, 1, 8);
    for (int k = 0; k < 99; ++k)
        ei.Code("1");
    auto eiBytes = ei.Bytes();
    EXPECT_EQ(t.Decode(eiBytes), UMC_ERR_NOT_ENOUGH_DATA);
    for (int r = 0; r < 9; ++r)
        EXPECT_EQ(LayerLuma(t.decoder, 2, 40, 16 * r + 5), 20 * (r + 1)) << "EI row " << r;
    // EP of layer 2: upward macroblocks with a DC residual of +3 in Y0 (CBPY intra meaning).
    BitWriter ep;
    EnhancementPictureHeader(ep, 1, 2, 5, 2, 1, 8);
    for (int k = 0; k < 99; ++k) {
        ep.Code("0");   // COD
        ep.Code("011"); // upward with CBP
        ep.Code("0");   // CBPC 0
        ep.Code("00010"); // CBPY intra meaning: Y0
        ep.Code("0111");
        ep.Code("0");
    }
    auto epBytes = ep.Bytes();
    EXPECT_EQ(t.Decode(epBytes), UMC_ERR_NOT_ENOUGH_DATA);
    for (int r = 0; r < 9; ++r) {
        EXPECT_EQ(LayerLuma(t.decoder, 2, 50, 16 * r + 3), 20 * (r + 1) + 3) << "EP row " << r;
        EXPECT_EQ(LayerLuma(t.decoder, 2, 50 + 8, 16 * r + 3), 20 * (r + 1)) << "EP row " << r;
    }
    // Spatial layer 3 at CIF over the base layer: the base picture interpolated to twice its
    // size. Away from the row edges every sample is its row's value.
    BitWriter big;
    EnhancementPictureHeader(big, 1, 3, 4, 3, 1, 8);
    for (int k = 0; k < 396; ++k)
        big.Code("1");
    auto bigBytes = big.Bytes();
    EXPECT_EQ(t.Decode(bigBytes), UMC_ERR_NOT_ENOUGH_DATA);
    for (int r = 0; r < 9; ++r)
        EXPECT_EQ(LayerLuma(t.decoder, 3, 100, 32 * r + 16), 20 * (r + 1)) << "spatial row " << r;
    // Between two base rows the interpolation weighs them 3 : 1.
    EXPECT_EQ(LayerLuma(t.decoder, 3, 100, 31), (3 * 20 + 40 + 2) / 4);
    EXPECT_EQ(LayerLuma(t.decoder, 3, 100, 32), (3 * 40 + 20 + 2) / 4);
    // The base layer goes on undisturbed.
    BitWriter p;
    PictureHeader(p, 2, 2, 1, 8);
    for (int k = 0; k < 99; ++k)
        SkippedMb(p);
    auto pBytes = p.Bytes();
    ASSERT_EQ(t.Decode(pBytes), UMC_OK);
    EXPECT_EQ(t.Luma(4, 4), 100);
}

TEST(H263DecoderContract, InitialisationCases)
{
    H263VideoDecoder decoder;
    VideoData out;
    out.Init(176, 144, YUV420, 0);
    out.Alloc();
    EXPECT_EQ(decoder.GetFrame(nullptr, &out), UMC_ERR_NOT_INITIALIZED);
    VideoDecoderParams params;
    EXPECT_EQ(decoder.Init(&params), UMC_ERR_INIT) << "no size and no data";
    // With a size and no data the first GetFrame reads the first header.
    params.streamInfo.width = 176;
    params.streamInfo.height = 144;
    params.flags = FLAG_VDEC_REORDER;
    ASSERT_EQ(decoder.Init(&params), UMC_OK);
    EXPECT_EQ(decoder.GetFrame(nullptr, &out), UMC_ERR_NULL_PTR) << "end of stream before any header";
    auto i = RowsPicture(0);
    MediaData in;
    in.SetBuffer(i.data(), static_cast<uint32_t>(i.size()));
    in.SetDataSize(static_cast<uint32_t>(i.size()));
    EXPECT_EQ(decoder.GetFrame(&in, &out), UMC_ERR_NOT_ENOUGH_DATA) << "the first picture is held back";
    EXPECT_EQ(in.GetDataSize(), 0u);
    EXPECT_EQ(decoder.GetFrame(nullptr, &out), UMC_OK) << "and comes at the end";
    EXPECT_EQ(decoder.GetFrame(nullptr, &out), UMC_ERR_NOT_ENOUGH_DATA);
    // A bad first header in the initial data.
    std::vector<uint8_t> bad = {0, 0, 0x80, 0x02, 0xC0, 0, 0, 0, 0};
    MediaData badIn;
    badIn.SetBuffer(bad.data(), static_cast<uint32_t>(bad.size()));
    badIn.SetDataSize(static_cast<uint32_t>(bad.size()));
    VideoDecoderParams badParams;
    badParams.initialData = &badIn;
    EXPECT_EQ(decoder.Init(&badParams), UMC_ERR_INVALID_STREAM);
    // The frame rate of the standard clock is filled in.
    VideoDecoderParams good;
    MediaData goodIn;
    goodIn.SetBuffer(i.data(), static_cast<uint32_t>(i.size()));
    goodIn.SetDataSize(static_cast<uint32_t>(i.size()));
    good.initialData = &goodIn;
    ASSERT_EQ(decoder.Init(&good), UMC_OK);
    EXPECT_NEAR(good.streamInfo.frameRate, 30000.0 / 1001.0, 1e-9);
    EXPECT_EQ(good.streamInfo.width, 176);
    EXPECT_EQ(good.streamInfo.height, 144);
}

TEST(H263DecoderContract, OnlyOneOfTwoBPicturesIsSkipped)
{
    Session t;
    auto i = RowsPicture(0);
    ASSERT_EQ(t.Start(i), UMC_OK);
    ASSERT_EQ(t.Decode(i), UMC_OK);
    BitWriter wp;
    PictureHeader(wp, 3, 2, 1, 8);
    for (int k = 0; k < 99; ++k)
        SkippedMb(wp);
    auto p = wp.Bytes();
    ASSERT_EQ(t.Decode(p), UMC_OK);
    ASSERT_EQ(t.decoder.SkipFrames(1), UMC_OK);
    auto bPicture = [](int tr) {
        BitWriter w;
        BPictureHeader(w, tr, 2, 8);
        for (int k = 0; k < 99; ++k)
            w.Code("1");
        return w.Bytes();
    };
    auto b1 = bPicture(1), b2 = bPicture(2);
    EXPECT_EQ(t.Decode(b1), UMC_ERR_NOT_ENOUGH_DATA);
    EXPECT_EQ(t.Decode(b2), UMC_OK);
    EXPECT_EQ(t.decoder.GetSkippedFrameCount(), 1);
}

TEST(H263Resampling, APictureOfTwiceOrHalfTheSizePredictsFromTheResampledPicture)
{
    // QCIF rows at 20, 40, ...; then a CIF P picture of not-coded macroblocks: the QCIF
    // picture upsampled. Then CIF rows at 10, 20, ...; then a QCIF P picture of not-coded
    // macroblocks: the CIF picture downsampled.
    Session t;
    auto i = RowsPicture(0);
    ASSERT_EQ(t.Start(i), UMC_OK);
    ASSERT_EQ(t.Decode(i), UMC_OK);
    auto skipped = [](int tr, int format, int mbs) {
        BitWriter w;
        PictureHeader(w, tr, format, 1, 8);
        for (int k = 0; k < mbs; ++k)
            SkippedMb(w);
        return w.Bytes();
    };
    t.out.Close();
    t.out.Init(352, 288, YUV420, 0);
    t.out.Alloc();
    auto up = skipped(1, 3, 396);
    ASSERT_EQ(t.Decode(up), UMC_OK);
    for (int r = 0; r < 9; ++r)
        EXPECT_EQ(t.out.GetPlanePointer(0)[(32 * r + 16) * t.out.GetPlanePitch(0) + 100], 20 * (r + 1)) << r;
    EXPECT_EQ(t.out.GetPlanePointer(0)[31 * t.out.GetPlanePitch(0) + 100], (3 * 20 + 40 + 2) / 4);
    BitWriter w;
    PictureHeader(w, 2, 3, 0, 8);
    for (int r = 0; r < 18; ++r)
        for (int c = 0; c < 22; ++c)
            FlatIntraMb(w, 10 * (r + 1));
    auto cif = w.Bytes();
    ASSERT_EQ(t.Decode(cif), UMC_OK);
    t.out.Close();
    t.out.Init(176, 144, YUV420, 0);
    t.out.Alloc();
    auto down = skipped(3, 2, 99);
    ASSERT_EQ(t.Decode(down), UMC_OK);
    for (int r = 0; r < 9; ++r) {
        EXPECT_EQ(t.Luma(r, 5), 10 * (2 * r + 2)) << r;
        EXPECT_EQ(t.out.GetPlanePointer(0)[(16 * r + 2) * t.out.GetPlanePitch(0) + 80], 10 * (2 * r + 1)) << r;
    }
}

TEST(H263Decoder, WithOverlappedCompensationDamageConcealsTheWaitingMacroblockToo)
{
    // Advanced prediction: macroblock 0 (a +3 residual in Y0) waits for its right
    // neighbour's vectors; macroblock 1 is damaged and no GOB follows. The waiting one is
    // concealed with the rest instead of being left half made.
    Session t;
    auto i = RowsPicture(0);
    ASSERT_EQ(t.Start(i), UMC_OK);
    ASSERT_EQ(t.Decode(i), UMC_OK);
    BitWriter w;
    PictureHeader(w, 1, 2, 1, 8, true);
    w.Code("0");    // COD
    w.Code("1");    // INTER, CBPC 0
    w.Code("1011"); // CBPY: Y0
    w.Code("1");
    w.Code("1");    // MVD 0 0
    w.Code("0111");
    w.Code("0");    // DC-only residual
    w.Code("0");
    w.Code("0000000000000"); // an invalid MCBPC
    auto p = w.Bytes();
    EXPECT_EQ(t.Decode(p), UMC_OK);
    EXPECT_TRUE(t.decoder.InputDamaged());
    const uint8_t* y = t.out.GetPlanePointer(0);
    EXPECT_EQ(y[2 * t.out.GetPlanePitch(0) + 2], 20) << "the waiting macroblock comes from the reference";
    EXPECT_EQ(t.Luma(0, 1), 20);
}

TEST(H263Decoder, ModifiedQuantisationExtendsIntraEscapes)
{
    // QCIF I picture with modified quantisation (and nothing else): every macroblock has
    // Y0 coded with one escaped coefficient of level 200, beyond the 8-bit escape.
    BitWriter w;
    w.Put(0x20, 22);
    w.Put(0, 8);
    w.Put(2, 2);
    w.Put(0, 3);
    w.Put(7, 3);
    w.Put(1, 3);  // UFEP
    w.Put(2, 3);  // QCIF
    w.Put(0, 1);  // custom clock
    w.Put(1, 10); // options: modified quantisation only
    w.Put(8, 4);
    w.Put(0, 3);  // I
    w.Put(0, 3);
    w.Put(1, 3);
    w.Put(0, 1);  // CPM
    w.Put(2, 5);  // PQUANT
    w.Put(0, 1);  // PEI
    for (int k = 0; k < 99; ++k) {
        w.Code("1");     // INTRA, CBPC 0
        w.Code("00010"); // CBPY: Y0
        w.Put(100, 8); // Y0: INTRADC, then its coefficient: escape, last, run 0, level
        w.Code("0000011"); // -128 and its extension (200)
        w.Put(1, 1);
        w.Put(0, 6);
        w.Put(0x80, 8);
        w.Put(200 & 31, 5);
        w.Put(200 >> 5, 6);
        for (int b = 1; b < 6; ++b)
            w.Put(100, 8);
    }
    auto bytes = w.Bytes();
    Session t;
    ASSERT_EQ(t.Start(bytes), UMC_OK);
    ASSERT_EQ(t.Decode(bytes), UMC_OK);
    const uint8_t* y = t.out.GetPlanePointer(0);
    const size_t pitch = t.out.GetPlanePitch(0);
    // Coefficient 1 (horizontal) of 2 x (2 x 200 + 1) - 1 = 801: a strong left-right slope.
    EXPECT_GT(y[3 * pitch + 0], y[3 * pitch + 7] + 100);
    EXPECT_EQ(y[3 * pitch + 12], 100) << "Y1 is the flat DC";
}

TEST(H263Decoder, TimeFromTemporalReferences)
{
    // Without a custom clock TRs 0, 1, 2 are 1001/30000 s apart; a wrap adds 256.
    H263DecoderState s;
    const struct {
        int tr;
        int64_t ticks;
    } steps[] = {{0, 0}, {1, 60060}, {2, 120120}, {250, 120120 + 248 * 60060}, {3, 120120 + 257 * 60060}};
    for (const auto& step : steps) {
        s.tr = step.tr;
        s.pictureType = H263_I;
        // Without frames nothing is decoded, but the time is stamped.
        H263DecodePicture(s);
        EXPECT_EQ(s.currentTime, step.ticks) << "TR " << step.tr;
        ++s.pictureCount;
    }
}

TEST(H263Decoder, InputWithoutStartCodeLeavesItsLastThreeBytes)
{
    Session t;
    auto i = RowsPicture(0);
    ASSERT_EQ(t.Start(i), UMC_OK);
    std::vector<uint8_t> junk(50, 0x55);
    MediaData in;
    in.SetBuffer(junk.data(), 50);
    in.SetDataSize(50);
    EXPECT_EQ(t.decoder.GetFrame(&in, &t.out), UMC_ERR_SYNC);
    EXPECT_EQ(in.GetDataSize(), 3u);
}

} // namespace
