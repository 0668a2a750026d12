#pragma once
// Test-support builder of interlaced H.264 streams (no encoder here writes field pictures): field
// pairs, top or bottom first, and frame pictures of a stream with frame_mbs_only_flag 0, made of
// I_PCM macroblocks and P and B macroblocks of every prediction shape carrying motion vectors and
// no residual.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/h264/support/H264BitWriter.h"
#include "tests/h264/support/H264CabacMacroblocks.h"
#include "tests/h264/support/H264FieldSamples.h"

namespace h264_test {
namespace fields {


constexpr int kWidthMbs = 4;
constexpr int kFieldHeightMbs = 2; // map units: a frame is 4 x 4 macroblocks, 64 x 64 samples
constexpr int kWidth = 16 * kWidthMbs;
constexpr int kHeight = 32 * kFieldHeightMbs;

enum class Structure { Frame, TopFirst, BottomFirst };

struct Picture {
    Structure structure;
    int sliceType; // 7 I, 5 P, 6 B
    int frameNum;
    int refIdc;
    int poc; // of the top field; the bottom field's is poc + bottomPocDelta
    // Active list sizes of each field (first, second) or of the frame ([0]); 0 for I.
    int numRefL0[2];
    int numRefL1[2];
    std::string pattern; // macroblock kinds, repeated over the picture (see WriteMacroblocks)
    bool idr = false;
    int bottomPocDelta = 1;
    int slices = 1; // per field (frame); each slice with its own deblocking control
    // The second field's slices: whole, left out, cut short, with flipped bits in their second half,
    // or written with the first field's parity.
    enum class Second { Whole, Missing, Cut, Flipped, SameParity } second = Second::Whole;
    std::vector<std::array<uint32_t, 3>> mmco[2] = {}; // memory management operations of each field (frame: [0])
    int secondRefIdc = -1; // nal_ref_idc of the second field when it differs from the first's
};

struct StreamOptions {
    bool directSpatial = true;
    int weightedBipredIdc = 0;
    bool weightedPred = false;
    int disableDeblocking = 0;
    int numRefFrames = 4;
    int bitDepth = 8; // above 8: High 10 profile, I_PCM samples of that depth
    // CABAC slices (with residual in the inter and Intra16x16 macroblocks) of this cabac_init_idc;
    // transform8x8: High profile, the 8x8 transform allowed.
    bool cabac = false;
    int cabacInitIdc = 0;
    bool transform8x8 = false;
    // Frame pictures as MBAFF frames (CAVLC): pairs of field or frame macroblocks.
    bool mbaff = false;
    // frame_mbs_only_flag 1 (frame pictures only), which allows direct prediction without 8x8
    // inference (direct8x8Inference false: every 4x4 block takes its own co-located block).
    bool progressive = false;
    bool direct8x8Inference = true;
    // Monochrome pictures (High profile; CAVLC, not MBAFF, without weight tables).
    bool monochrome = false;
};

// te(v) with the range 0..count - 1; nothing when the list has one entry.
inline void WriteRefIdx(BitWriter& w, int value, int count)
{
    if (count <= 1)
        return;
    if (count == 2)
        w.Bit(value ? 0 : 1);
    else
        w.Ue(static_cast<uint32_t>(value));
}

// Partition predictions: 1 list 0, 2 list 1, 3 both.
struct InterShape {
    int mbType;
    int parts;
    int dir[2];
};

// The P or B macroblock of kind 'D', '8', '4', 'z', '0', '1', '2', 'h' or 'v' (see WriteMacroblocks) without
// residual, its references drawn from lists of refs0 and refs1 entries.
inline void WriteInterMacroblock(BitWriter& w, char kind, bool b, int mb, int seed, int refs0, int refs1, Sequence& seq)
{
    if (kind == 'D') {
        w.Ue(0); // B_Direct_16x16
        w.Ue(0); // coded_block_pattern 0
        return;
    }
    if (kind == '8' || kind == '4' || kind == 'z') {
        // sub_mb_type, its lists (1 list 0, 2 list 1, 3 both; 0 direct) and its partitions.
        struct Sub {
            int code, dir, parts;
        };
        static const Sub kB8x8[4] = {{0, 0, 0}, {1, 1, 1}, {3, 3, 1}, {2, 2, 1}};              // direct, L0, Bi, L1
        static const Sub kB4x4[5] = {{0, 0, 0}, {10, 1, 4}, {8, 3, 2}, {7, 2, 2}, {12, 3, 4}}; // direct, L0 4x4, Bi 8x4, L1 4x8, Bi 4x4
        static const Sub kP4x4[4] = {{0, 1, 1}, {1, 1, 2}, {2, 1, 2}, {3, 1, 4}};             // 8x8, 8x4, 4x8, 4x4
        Sub sub[4];
        for (int k = 0; k < 4; ++k)
            sub[k] = kind == '8' ? (b ? kB8x8[(k + mb + seed) % 4] : Sub{0, 1, 1})
                                 : (b ? kB4x4[(k + mb + seed) % 5] : kP4x4[(k + mb + seed) % 4]);
        w.Ue(b ? 22 : 3);
        for (int k = 0; k < 4; ++k)
            w.Ue(static_cast<uint32_t>(sub[k].code));
        auto uses = [&](int k, int list) { return (sub[k].dir & (1 << list)) != 0; };
        for (int list = 0; list < 2; ++list)
            for (int k = 0; k < 4; ++k)
                if (uses(k, list))
                    WriteRefIdx(w, seq.Next(list ? refs1 : refs0), list ? refs1 : refs0);
        for (int list = 0; list < 2; ++list)
            for (int k = 0; k < 4; ++k)
                if (uses(k, list))
                    for (int part = 0; part < sub[k].parts; ++part)
                        for (int c = 0; c < 2; ++c)
                            w.Se(kind == 'z' ? seq.Next(3) - 1 : seq.Mvd());
        w.Ue(0); // coded_block_pattern 0
        return;
    }
    InterShape shape{};
    switch (kind) {
    default: shape = {b ? 1 : 0, 1, {1, 0}}; break; // '0' and anything else
    case '1': shape = {2, 1, {2, 0}}; break;
    case '2': shape = {3, 1, {3, 0}}; break;
    case 'h': shape = b ? InterShape{12, 2, {1, 3}} : InterShape{1, 2, {1, 1}}; break;
    case 'v': shape = b ? InterShape{9, 2, {1, 2}} : InterShape{2, 2, {1, 1}}; break;
    }
    w.Ue(static_cast<uint32_t>(shape.mbType));
    for (int list = 0; list < 2; ++list)
        for (int p = 0; p < shape.parts; ++p)
            if (shape.dir[p] & (1 << list))
                WriteRefIdx(w, seq.Next(list ? refs1 : refs0), list ? refs1 : refs0);
    for (int list = 0; list < 2; ++list)
        for (int p = 0; p < shape.parts; ++p)
            if (shape.dir[p] & (1 << list)) {
                w.Se(seq.Mvd());
                w.Se(seq.Mvd());
            }
    w.Ue(0); // coded_block_pattern 0
}

// The macroblocks of one slice: count macroblocks from firstMb in a picture widthMbs wide.
// Kinds: 'I' I_PCM, 'i' I_16x16 DC prediction without residual, 'S' skipped,
// 'D' B_Direct_16x16, '0' / '1' / '2' 16x16 from list 0 / list 1 / both, 'h' 16x8 (P: list 0
// twice; B: list 0 then both), 'v' 8x16 (P: list 0 twice; B: list 0 then list 1), '8' 8x8 (P:
// list 0 each; B: direct, list 0, both, list 1 in a rotating order), '4' 8x8 with smaller
// partitions (P: 8x8, 8x4, 4x8, 4x4; B: direct, list 0 4x4, both 8x4, list 1 4x8, both 4x4, rotating),
// 'z' the same with mvds of -1..1 (vectors near zero, which decide spatial direct prediction).
// 'a': I_16x16 DC prediction whose DC block and 16 AC blocks each carry one coefficient +-1 at a
// scan position 0..4 (the field scan places it); its neighbours must not be I_PCM, so that every
// coeff_token context stays below 2.
// I slices take the intra kinds of the pattern, I_PCM for the others.
inline void WriteMacroblocks(BitWriter& w, int sliceType, int firstMb, int count, int widthMbs, const std::string& pattern,
                             int numRefL0, int numRefL1, Sequence& seq, int seed, int bitDepth = 8, bool chroma = true)
{
    const bool b = sliceType == 6;
    const bool intra = sliceType == 7;
    auto kindOf = [&](int mb) {
        const char k = pattern.empty() ? 'I' : pattern[(mb + seed) % pattern.size()];
        return intra && k != 'i' && k != 'a' ? 'I' : k;
    };
    int skipRun = 0;
    for (int mb = 0; mb < count; ++mb) {
        const char kind = kindOf(mb);
        if (kind == 'S') {
            ++skipRun;
            continue;
        }
        if (!intra) {
            w.Ue(static_cast<uint32_t>(skipRun));
            skipRun = 0;
        }
        if (kind == 'I') {
            w.Ue(intra ? 25 : (b ? 23 + 25 : 5 + 25));
            WritePcm(w, seed * 16 + mb, bitDepth, chroma);
            continue;
        }
        if (kind == 'a') {
            w.Ue(intra ? 15 : (b ? 23 + 15 : 5 + 15)); // I_16x16, DC prediction, luma AC coded, no chroma
            if (chroma)
                w.Ue(0); // intra_chroma_pred_mode: DC
            w.Se(0);     // mb_qp_delta
            // Each block: coeff_token (one trailing one), its sign, total_zeros (table of one coefficient).
            static const char* const kTotalZeros[] = {"1", "011", "010", "0011", "0010"};
            for (int block = 0; block < 17; ++block) {
                w.Bits(1, 2);
                w.Bit(static_cast<uint32_t>((block + mb + seed) % 2));
                for (const char* bit = kTotalZeros[(block * 3 + mb + seed) % 5]; *bit; ++bit)
                    w.Bit(*bit == '1' ? 1 : 0);
            }
            continue;
        }
        if (kind == 'i') {
            w.Ue(intra ? 3 : (b ? 23 + 3 : 5 + 3)); // I_16x16, DC prediction, no coded blocks
            if (chroma)
                w.Ue(0); // intra_chroma_pred_mode: DC
            w.Se(0);     // mb_qp_delta
            // The DC block's context: neighbours in the slice count 16 coefficients for I_PCM.
            const bool left = (firstMb + mb) % widthMbs > 0 && mb >= 1;
            const bool above = mb >= widthMbs;
            const int nA = left && kindOf(mb - 1) == 'I' ? 16 : 0;
            const int nB = above && kindOf(mb - widthMbs) == 'I' ? 16 : 0;
            WriteEmptyCoeffToken(w, left && above ? (nA + nB + 1) >> 1 : nA + nB);
            continue;
        }
        WriteInterMacroblock(w, kind, b, mb, seed, numRefL0, numRefL1, seq);
    }
    if (skipRun)
        w.Ue(static_cast<uint32_t>(skipRun));
}

// The macroblock pairs of one MBAFF slice (CAVLC): pairCount pairs from firstPair in a frame
// widthMbs pairs wide, each macroblock of the kind the pattern gives as WriteMacroblocks reads it
// ('i' and 'a' become I_PCM: their coefficient contexts would need the pair neighbours). A pair is
// coded as two field or two frame macroblocks as the sequence picks; a pair of two skipped
// macroblocks takes the flag of the pair to its left, else above, else frame, as a decoder infers it.
// Field macroblocks see each frame entry of a list as two fields (twice the entries).
inline void WriteMbaffMacroblocks(BitWriter& w, int sliceType, int firstPair, int pairCount, int widthMbs,
                                  const std::string& pattern, int numRefL0, int numRefL1, Sequence& seq, int seed,
                                  int bitDepth = 8)
{
    const bool b = sliceType == 6;
    const bool intra = sliceType == 7;
    auto kindOf = [&](int mb) {
        const char k = pattern.empty() ? 'I' : pattern[(mb + seed) % pattern.size()];
        return (intra || k == 'i' || k == 'a') ? 'I' : k;
    };
    std::vector<int> pairField(static_cast<size_t>(pairCount), 0);
    int skipRun = 0;
    for (int pair = 0; pair < pairCount; ++pair) {
        const int at = firstPair + pair;
        int field = seq.Next(5) < 3 ? 1 : 0;
        const bool bothSkipped = kindOf(2 * pair) == 'S' && kindOf(2 * pair + 1) == 'S';
        if (bothSkipped) {
            const bool left = at % widthMbs > 0 && pair >= 1;
            const bool above = pair >= widthMbs;
            field = left ? pairField[static_cast<size_t>(pair - 1)] : (above ? pairField[static_cast<size_t>(pair - widthMbs)] : 0);
        }
        pairField[static_cast<size_t>(pair)] = field;
        const int refs0 = numRefL0 << field;
        const int refs1 = numRefL1 << field;
        for (int half = 0; half < 2; ++half) {
            const int mb = 2 * pair + half;
            const char kind = kindOf(mb);
            if (kind == 'S') {
                ++skipRun;
                continue;
            }
            if (!intra) {
                w.Ue(static_cast<uint32_t>(skipRun));
                skipRun = 0;
            }
            if (half == 0 || kindOf(mb - 1) == 'S')
                w.Bit(static_cast<uint32_t>(field)); // mb_field_decoding_flag
            if (kind == 'I') {
                w.Ue(intra ? 25 : (b ? 23 + 25 : 5 + 25));
                WritePcm(w, seed * 16 + mb, bitDepth);
                continue;
            }
            WriteInterMacroblock(w, kind, b, mb, seed, refs0, refs1, seq);
        }
    }
    if (skipRun)
        w.Ue(static_cast<uint32_t>(skipRun));
}

// Explicit weights for a list of count entries: luma on every other entry, chroma on every third.
inline std::vector<h264_test::WeightEntry> Weights(int count, int salt)
{
    std::vector<h264_test::WeightEntry> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        h264_test::WeightEntry& e = out[static_cast<size_t>(i)];
        e.luma = (i + salt) % 2 == 0;
        e.lumaWeight = 20 + 5 * i + salt;
        e.lumaOffset = (i * 7 + salt) % 11 - 5;
        e.chroma = (i + salt) % 3 == 0;
        e.cbWeight = 12 + i;
        e.cbOffset = 3 - i;
        e.crWeight = 20 - i;
        e.crOffset = i - 2;
    }
    return out;
}

inline std::vector<uint8_t> BuildStream(const std::vector<Picture>& pictures, const StreamOptions& options)
{
    h264_test::SpsOptions sps;
    sps.profile = options.bitDepth > 8 ? 110 : options.transform8x8 || options.monochrome ? 100 : 77;
    sps.chromaFormat = options.monochrome ? 0 : 1;
    sps.bitDepth = options.bitDepth;
    sps.widthMbs = kWidthMbs;
    sps.heightMbs = options.progressive ? 2 * kFieldHeightMbs : kFieldHeightMbs;
    sps.frameMbsOnly = options.progressive;
    sps.direct8x8Inference = options.direct8x8Inference;
    sps.pocType = 0;
    sps.log2MaxPocLsb = 8;
    sps.numRefFrames = options.numRefFrames;
    sps.maxNumReorderFrames = 3;
    sps.maxDecFrameBuffering = 4;
    sps.mbaff = options.mbaff;
    h264_test::PpsOptions pps;
    pps.weightedPred = options.weightedPred;
    pps.weightedBipredIdc = options.weightedBipredIdc;
    pps.cabac = options.cabac;
    pps.transform8x8 = options.transform8x8;
    std::vector<uint8_t> stream = h264_test::Sps(sps);
    const auto ppsNal = h264_test::Pps(pps);
    stream.insert(stream.end(), ppsNal.begin(), ppsNal.end());
    Sequence seq{12345};
    int seed = 0;
    for (const Picture& p : pictures) {
        const int fields = p.structure == Structure::Frame ? 1 : 2;
        for (int f = 0; f < fields; ++f) {
            const bool sameParity = f == 1 && p.second == Picture::Second::SameParity;
            const bool bottom = (p.structure == Structure::BottomFirst ? f == 0 : f == 1) != sameParity;
            h264_test::SliceOptions o;
            o.idr = p.idr && f == 0; // the second field of an IDR picture is a non-IDR intra field
            o.nalRefIdc = f == 1 && p.secondRefIdc >= 0 ? p.secondRefIdc : p.refIdc;
            o.sliceType = p.sliceType;
            o.frameNum = p.frameNum;
            o.pocType = 0;
            o.log2MaxPocLsb = 8;
            o.pocLsb = p.poc + (p.structure != Structure::Frame && bottom ? p.bottomPocDelta : 0);
            o.frameMbsOnly = options.progressive;
            o.mmco = p.mmco[f];
            o.fieldPic = p.structure == Structure::Frame ? 0 : 1;
            o.bottomField = bottom ? 1 : 0;
            o.directSpatial = options.directSpatial;
            o.numRefL0 = p.numRefL0[f];
            o.numRefL1 = p.numRefL1[f];
            o.weightTable = (p.sliceType == 5 && options.weightedPred) || (p.sliceType == 6 && options.weightedBipredIdc == 1);
            o.lumaLog2Denom = 5;
            o.chromaLog2Denom = 4;

            const int mbs = kWidthMbs * kFieldHeightMbs * (fields == 1 ? 2 : 1);
            // MBAFF frames: slices start at pairs, first_mb_in_slice counts pairs.
            const bool mbaff = options.mbaff && fields == 1;
            for (int s = 0; s < p.slices; ++s) {
                // The first two slices of a picture carry the same weights, the third others.
                o.weightsL0 = Weights(o.numRefL0, seed + s / 2 * 3);
                o.weightsL1 = Weights(o.numRefL1, seed + 1 + s / 2 * 3);
                o.firstMb = mbaff ? mbs / 2 * s / p.slices : mbs * s / p.slices;
                o.disableDeblocking = p.slices > 1 ? (s % 3 == 2 ? 2 : options.disableDeblocking) : options.disableDeblocking;
                o.alphaDiv2 = p.slices > 1 ? s % 3 - 1 : 0;
                o.betaDiv2 = p.slices > 1 ? 1 - s % 3 : 0;
                o.qpDelta = p.slices > 1 ? 6 * (s % 2) : 0;
                o.cabacInitIdc = options.cabac ? options.cabacInitIdc : -1;
                BitWriter w;
                h264_test::IntraSliceHeader(w, o);
                const int count = mbs * (s + 1) / p.slices - o.firstMb;
                if (mbaff) {
                    WriteMbaffMacroblocks(w, p.sliceType, o.firstMb, mbs / 2 * (s + 1) / p.slices - o.firstMb, kWidthMbs,
                                          p.pattern, o.numRefL0, o.numRefL1, seq, seed, options.bitDepth);
                    w.Trailing();
                } else if (options.cabac) {
                    CabacSliceSetup setup;
                    setup.sliceType = p.sliceType;
                    setup.field = o.fieldPic != 0;
                    setup.cabacInitIdc = options.cabacInitIdc;
                    setup.sliceQp = 26 + o.qpDelta;
                    setup.transform8x8 = options.transform8x8;
                    setup.widthMbs = kWidthMbs;
                    setup.pictureMbs = mbs;
                    setup.numRefL0 = o.numRefL0;
                    setup.numRefL1 = o.numRefL1;
                    setup.bitDepth = options.bitDepth;
                    CabacSliceWriter writer(w, setup);
                    for (int mb = 0; mb < count; ++mb) {
                        const char kind = p.pattern.empty() ? 'I' : p.pattern[(mb + seed) % p.pattern.size()];
                        writer.Macroblock(o.firstMb + mb, kind, seq, seed * 16 + mb, mb + 1 == count);
                    }
                } else {
                    WriteMacroblocks(w, p.sliceType, o.firstMb, count, kWidthMbs, p.pattern, o.numRefL0, o.numRefL1, seq,
                                     seed, options.bitDepth, !options.monochrome);
                    w.Trailing();
                }
                auto nal = h264_test::SliceNal(o, w);
                if (f == 1 && p.second == Picture::Second::Missing)
                    continue;
                if (f == 1 && p.second == Picture::Second::Cut)
                    nal.resize(nal.size() / 3);
                if (f == 1 && p.second == Picture::Second::Flipped)
                    for (size_t i = nal.size() / 2; i < nal.size(); i += 5)
                        nal[i] ^= 0x5A;
                stream.insert(stream.end(), nal.begin(), nal.end());
            }
            ++seed;
        }
    }
    return stream;
}

// Pairs of several slices per field, each slice with its own deblocking control (offsets, idc 2
// at slice edges, QP), mostly bottom field first.
inline std::vector<Picture> SlicedFieldPairs()
{
    return {
        {Structure::BottomFirst, 7, 0, 3, 0, {0, 0}, {0, 0}, "IiiIi", true, 3},
        {Structure::BottomFirst, 5, 1, 2, 12, {2, 3}, {0, 0}, "0hI8vSi0", false, 3},
        {Structure::TopFirst, 5, 2, 2, 24, {4, 5}, {0, 0}, "v0i8S0Ih", false, 2},
        {Structure::BottomFirst, 6, 3, 0, 6, {4, 4}, {4, 4}, "DS012I8hvS", false, 3},
        {Structure::BottomFirst, 6, 3, 1, 18, {6, 7}, {6, 7}, "2D8vS1h0I", false, 2},
    };
}

// An intra pair (I_PCM and I_16x16), a P pair (bottom first, its second field predicting also from its first), B
// pairs of either order (one of them a reference), a B frame over a co-located field pair, a P
// frame and a B pair over that co-located frame. List sizes are all the fields (frames) each
// picture may refer to.
inline std::vector<Picture> MixedPictures()
{
    return {
        {Structure::TopFirst, 7, 0, 3, 0, {0, 0}, {0, 0}, "IIiIiIIi", true},
        {Structure::BottomFirst, 5, 1, 2, 12, {2, 3}, {0, 0}, "0I8S0hvi0"},
        {Structure::TopFirst, 6, 2, 0, 4, {4, 4}, {4, 4}, "DS012I8hvSi"},
        {Structure::BottomFirst, 6, 2, 1, 8, {4, 5}, {4, 5}, "2D8vS1h0Ii"},
        {Structure::Frame, 6, 3, 0, 6, {3, 0}, {3, 0}, "D8S2h1vi0"},
        {Structure::Frame, 5, 3, 1, 28, {3, 0}, {0, 0}, "0h8vISi0"},
        {Structure::TopFirst, 6, 4, 0, 20, {8, 8}, {8, 8}, "8DS2h0v1i"},
        {Structure::BottomFirst, 6, 4, 0, 24, {8, 8}, {8, 8}, "S8D1vh20i"},
    };
}

} // namespace fields
} // namespace h264_test
