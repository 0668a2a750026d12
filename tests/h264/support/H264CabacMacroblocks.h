#pragma once
// Test-support CABAC macroblock writer for hand-built I, P and B slices of frame or field
// pictures (8-bit 4:2:0): skipped, I_PCM, Intra16x16 and inter macroblocks of every partition
// shape with reference indices, vector differences, coded block patterns, the 8x8 transform
// flag, QP changes and residual blocks of a few coefficients. Every bin takes its context by the
// standard's rules from the macroblocks written before it; the context values come from the
// decoder's initialisation table, so a wrong value there shows as a difference from ffmpeg.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/h264/support/CabacEncoder.h"
#include "tests/h264/support/H264FieldSamples.h"
#include "umc/h264/H264Bitstream.h"
#include "umc/h264/H264CabacInitTables.h"

namespace h264_test {
namespace fields {

struct CabacSliceSetup {
    int sliceType = 7; // 7 I, 5 P, 6 B
    bool field = false; // field picture: field contexts of the significance map
    int cabacInitIdc = 0;
    int sliceQp = 26;
    bool transform8x8 = false; // the picture parameter set allows the 8x8 transform
    int widthMbs = 1;
    int pictureMbs = 1;
    int numRefL0 = 1, numRefL1 = 1;
    int bitDepth = 8; // of I_PCM samples
};

// What a written macroblock leaves for the contexts of the macroblocks after it.
struct CabacMbState {
    bool available = false;
    bool skip = false, intra = false, pcm = false, intra16 = false, intraNxN = false, direct16 = false;
    bool transform8x8 = false;
    int cbpLuma = 0, cbpChroma = 0;
    int refIdx[2][4] = {{-1, -1, -1, -1}, {-1, -1, -1, -1}}; // per 8x8; -1: list unused, direct or skipped
    int mvd[2][16][2] = {};                                  // per 4x4 block in raster order
    uint8_t lumaCoded[16] = {};                              // coded_block_flag per 4x4 block, raster order
    uint8_t dcCoded[3] = {};                                 // Intra16x16 DC, Cb DC, Cr DC
    uint8_t acCoded[2][4] = {};                              // Cb and Cr 4x4 blocks, raster order
};

class CabacSliceWriter {
public:
    CabacSliceWriter(BitWriter& out, const CabacSliceSetup& s)
        : w(out), setup(s), mbs(static_cast<size_t>(s.pictureMbs))
    {
        const bool intraSlice = s.sliceType == 7;
        for (int i = 0; i < kContexts; ++i) {
            const bool iColumn = intraSlice || (i >= 60 && i <= 69);
            const UMC::CabacInitValue& v = iColumn ? UMC::kCabacInitI[i] : UMC::kCabacInitPB[s.cabacInitIdc][i];
            ctx[i] = UMC::H264Bitstream::ComputeContextState(v.m, v.n, s.sliceQp);
        }
        while (!w.Aligned())
            w.Bit(1); // cabac_alignment_one_bit
        enc = std::make_unique<CabacEncoder>(w);
    }

    // One macroblock of the kinds of WriteMacroblocks (H264FieldStreams.h), and 'n' I_NxN (every
    // block in its most probable mode, DC here); I slices take 'I', 'i', 'a' and 'n' and I_PCM
    // for the others. end_of_slice_flag follows; the last one flushes.
    void Macroblock(int addr, char kind, Sequence& seq, int pcmSeed, bool last)
    {
        cur = addr;
        CabacMbState& m = mbs[static_cast<size_t>(addr)];
        m = CabacMbState{};
        const bool p = setup.sliceType == 5, b = setup.sliceType == 6;
        if (setup.sliceType == 7 && kind != 'i' && kind != 'a' && kind != 'n')
            kind = 'I';
        if (p || b) {
            const int inc = NotSkipped(Left()) + NotSkipped(Above());
            enc->Decision(ctx[(p ? 11 : 24) + inc], kind == 'S' ? 1 : 0);
        }
        bool qpDeltaCoded = false;
        if (p && kind == 'D')
            kind = '0';
        if (kind == 'S') {
            m.skip = true;
            m.direct16 = b;
        } else if (kind == 'n') {
            m.intra = m.intraNxN = true;
            IntraNxN(seq);
            qpDeltaCoded = m.cbpLuma || m.cbpChroma;
        } else if (kind == 'I' || kind == 'i' || kind == 'a') {
            m.intra = true;
            IntraMbType(kind, seq);
            if (kind == 'I') {
                m.pcm = true;
                enc->Terminate(1);
                WritePcm(w, pcmSeed, setup.bitDepth);
                enc = std::make_unique<CabacEncoder>(w); // the arithmetic code starts again after the samples
            } else {
                enc->Decision(ctx[64], 0); // intra_chroma_pred_mode DC: no neighbour uses another mode
                qpDeltaCoded = true;
            }
        } else {
            Inter(kind, seq, p);
            qpDeltaCoded = m.cbpLuma || m.cbpChroma;
        }
        int qpDelta = 0;
        if (qpDeltaCoded) {
            qpDelta = QpDelta(seq);
            Residual(seq);
        }
        prevQpDeltaNonZero = qpDelta != 0;
        m.available = true;
        enc->Terminate(last ? 1 : 0); // end_of_slice_flag
        if (last)
            w.AlignZero(); // the flush wrote the stop bit
    }

private:
    static constexpr int kContexts = 460;

    const CabacMbState* Left() const
    {
        const CabacMbState& n = mbs[static_cast<size_t>(cur - 1)];
        return cur % setup.widthMbs > 0 && n.available ? &n : nullptr;
    }
    const CabacMbState* Above() const
    {
        if (cur < setup.widthMbs)
            return nullptr;
        const CabacMbState& n = mbs[static_cast<size_t>(cur - setup.widthMbs)];
        return n.available ? &n : nullptr;
    }
    CabacMbState& Cur() { return mbs[static_cast<size_t>(cur)]; }
    static int NotSkipped(const CabacMbState* n) { return n && !n->skip ? 1 : 0; }
    static int NotNxN(const CabacMbState* n) { return n && !n->intraNxN ? 1 : 0; }

    // The macroblock holding the 4x4 block (x, y) of the current macroblock's grid, x or y -1
    // reaching into the left or upper neighbour; with the block's index there.
    struct Block4 {
        const CabacMbState* mb;
        int index;
    };
    Block4 At(int x, int y)
    {
        if (x < 0)
            return {Left(), y * 4 + 3};
        if (y < 0)
            return {Above(), 12 + x};
        return {&Cur(), y * 4 + x};
    }

    // ---- mb_type
    void IntraMbType(char kind, Sequence& seq)
    {
        CabacMbState& m = Cur();
        const bool pcm = kind == 'I';
        int offset = 3;
        if (setup.sliceType == 7) {
            enc->Decision(ctx[3 + NotNxN(Left()) + NotNxN(Above())], 1);
        } else {
            if (setup.sliceType == 5) {
                enc->Decision(ctx[14], 1); // prefix: intra
                offset = 17;
            } else {
                BMbTypeBins("111101");
                offset = 32;
            }
            enc->Decision(ctx[offset], 1); // not I_NxN
        }
        if (pcm) {
            m.cbpLuma = 15;
            m.cbpChroma = 2;
            return;
        }
        enc->Terminate(0);
        m.intra16 = true;
        m.cbpLuma = kind == 'a' || seq.Next(3) == 0 ? 15 : 0;
        m.cbpChroma = seq.Next(3);
        const bool iSlice = offset == 3;
        enc->Decision(ctx[offset + 1 + (iSlice ? 2 : 0)], m.cbpLuma ? 1 : 0);
        enc->Decision(ctx[offset + 2 + (iSlice ? 2 : 0)], m.cbpChroma ? 1 : 0);
        if (m.cbpChroma)
            enc->Decision(ctx[offset + 2 + (iSlice ? 3 : 0)], m.cbpChroma == 2 ? 1 : 0);
        // Prediction mode 2 (DC): bins 1, 0.
        enc->Decision(ctx[offset + (iSlice ? 6 : 3)], 1);
        enc->Decision(ctx[offset + (iSlice ? 7 : 3)], 0);
    }

    // I_NxN: the 8x8 transform flag when allowed, every block predicted by its most probable mode,
    // chroma DC prediction, then the coded block pattern.
    void IntraNxN(Sequence& seq)
    {
        CabacMbState& m = Cur();
        if (setup.sliceType == 7) {
            enc->Decision(ctx[3 + NotNxN(Left()) + NotNxN(Above())], 0);
        } else if (setup.sliceType == 5) {
            enc->Decision(ctx[14], 1); // prefix: intra
            enc->Decision(ctx[17], 0);
        } else {
            BMbTypeBins("111101");
            enc->Decision(ctx[32], 0);
        }
        if (setup.transform8x8) {
            auto cond = [](const CabacMbState* n) { return n && n->transform8x8 ? 1 : 0; };
            m.transform8x8 = seq.Next(2) == 1;
            enc->Decision(ctx[399 + cond(Left()) + cond(Above())], m.transform8x8 ? 1 : 0);
        }
        for (int i = 0; i < (m.transform8x8 ? 4 : 16); ++i)
            enc->Decision(ctx[68], 1); // prev_intra_pred_mode_flag
        enc->Decision(ctx[64], 0);     // intra_chroma_pred_mode DC
        CodedBlockPattern(seq);
    }

    // The bins of a B mb_type from its binarization string, with their contexts.
    void BMbTypeBins(const std::string& bins)
    {
        for (size_t i = 0; i < bins.size(); ++i) {
            int c;
            if (i == 0) {
                auto cond = [](const CabacMbState* n) { return n && !n->skip && !n->direct16 ? 1 : 0; };
                c = cond(Left()) + cond(Above());
            } else if (i == 1) {
                c = 3;
            } else if (i == 2) {
                c = bins[1] == '1' ? 4 : 5;
            } else {
                c = 5;
            }
            enc->Decision(ctx[27 + c], bins[i] == '1' ? 1 : 0);
        }
    }

    // ---- inter prediction
    struct Partition {
        int x, y, w, h; // in 4x4 blocks
        int dir;        // 1 list 0, 2 list 1, 3 both, 0 direct
    };

    void Inter(char kind, Sequence& seq, bool p)
    {
        CabacMbState& m = Cur();
        std::vector<Partition> parts;
        bool small = false; // a sub-macroblock partition below 8x8
        if (kind == 'D') {
            BMbTypeBins("0");
            m.direct16 = true;
        } else if (kind == '8') {
            if (p) {
                enc->Decision(ctx[14], 0);
                enc->Decision(ctx[15], 0);
                enc->Decision(ctx[16], 1);
            } else {
                BMbTypeBins("111111");
            }
            int sub[4];
            for (int k = 0; k < 4; ++k) {
                sub[k] = seq.Next(4);
                if (p) {
                    // P_L0_8x8 "1", 8x4 "00", 4x8 "011", 4x4 "010"
                    static const char* const kBins[] = {"1", "00", "011", "010"};
                    for (const char* c = kBins[sub[k]]; *c; ++c)
                        enc->Decision(ctx[21 + static_cast<int>(c - kBins[sub[k]])], *c == '1' ? 1 : 0);
                    small = small || sub[k] != 0;
                } else {
                    // B_Direct_8x8 "0", L0 "100", L1 "101", Bi "11000"
                    static const char* const kBins[] = {"0", "100", "101", "11000"};
                    static const int kCtx[] = {36, 37, 39, 39, 39};
                    for (const char* c = kBins[sub[k]]; *c; ++c) {
                        const int i = static_cast<int>(c - kBins[sub[k]]);
                        enc->Decision(ctx[i == 2 && kBins[sub[k]][1] == '1' ? 38 : kCtx[i]], *c == '1' ? 1 : 0);
                    }
                }
            }
            for (int k = 0; k < 4; ++k) {
                const int x = 2 * (k % 2), y = 2 * (k / 2);
                if (!p) {
                    parts.push_back({x, y, 2, 2, sub[k]});
                    continue;
                }
                switch (sub[k]) {
                case 0: parts.push_back({x, y, 2, 2, 1}); break;
                case 1: parts.push_back({x, y, 2, 1, 1}), parts.push_back({x, y + 1, 2, 1, 1}); break;
                case 2: parts.push_back({x, y, 1, 2, 1}), parts.push_back({x + 1, y, 1, 2, 1}); break;
                default:
                    for (int j = 0; j < 4; ++j)
                        parts.push_back({x + j % 2, y + j / 2, 1, 1, 1});
                }
            }
            // Reference indices per sub-macroblock (its first partition), then the vector differences.
            for (int list = 0; list < 2; ++list)
                for (const Partition& part : parts)
                    if ((part.dir >> list & 1) && IsFirstOfSubMb(part))
                        RefIdx(part, list, seq);
            for (int list = 0; list < 2; ++list)
                for (const Partition& part : parts)
                    if (part.dir >> list & 1)
                        Mvd(part, list, seq);
        } else {
            int dir[2] = {1, 1};
            int shape = 0; // 0 16x16, 1 16x8, 2 8x16
            if (p) {
                shape = kind == 'h' ? 1 : kind == 'v' ? 2 : 0;
                enc->Decision(ctx[14], 0);
                enc->Decision(ctx[15], shape ? 1 : 0);
                enc->Decision(ctx[shape ? 17 : 16], shape == 1 ? 1 : 0);
            } else {
                switch (kind) {
                case '1': BMbTypeBins("101"), dir[0] = 2; break;
                case '2': BMbTypeBins("110000"), dir[0] = 3; break;
                case 'h': BMbTypeBins("1110000"), shape = 1, dir[1] = 3; break; // B_L0_Bi_16x8
                case 'v': BMbTypeBins("110110"), shape = 2, dir[1] = 2; break;  // B_L0_L1_8x16
                default: BMbTypeBins("100");
                }
            }
            if (shape == 0)
                parts.push_back({0, 0, 4, 4, dir[0]});
            else if (shape == 1)
                parts = {{0, 0, 4, 2, dir[0]}, {0, 2, 4, 2, dir[1]}};
            else
                parts = {{0, 0, 2, 4, dir[0]}, {2, 0, 2, 4, dir[1]}};
            for (int list = 0; list < 2; ++list)
                for (const Partition& part : parts)
                    if (part.dir >> list & 1)
                        RefIdx(part, list, seq);
            for (int list = 0; list < 2; ++list)
                for (const Partition& part : parts)
                    if (part.dir >> list & 1)
                        Mvd(part, list, seq);
        }
        CodedBlockPattern(seq);
        if (m.cbpLuma && setup.transform8x8 && !small) {
            auto cond = [](const CabacMbState* n) { return n && n->transform8x8 ? 1 : 0; };
            m.transform8x8 = seq.Next(2) == 1;
            enc->Decision(ctx[399 + cond(Left()) + cond(Above())], m.transform8x8 ? 1 : 0);
        }
    }

    static bool IsFirstOfSubMb(const Partition& part) { return part.x % 2 == 0 && part.y % 2 == 0; }

    void RefIdx(const Partition& part, int list, Sequence& seq)
    {
        const int count = list ? setup.numRefL1 : setup.numRefL0;
        const int value = seq.Next(count);
        if (count > 1) {
            auto cond = [&](Block4 n) {
                if (!n.mb || n.mb->skip || n.mb->intra)
                    return 0;
                const int b8 = (n.index / 8) * 2 + (n.index % 4) / 2;
                return n.mb->refIdx[list][b8] > 0 ? 1 : 0;
            };
            const int inc = cond(At(part.x - 1, part.y)) + 2 * cond(At(part.x, part.y - 1));
            for (int i = 0; i <= value; ++i)
                enc->Decision(ctx[54 + (i == 0 ? inc : i == 1 ? 4 : 5)], i < value ? 1 : 0);
        }
        for (int y = part.y; y < part.y + std::max(part.h, 2); y += 2)
            for (int x = part.x; x < part.x + std::max(part.w, 2); x += 2)
                Cur().refIdx[list][(y / 2) * 2 + x / 2] = value;
    }

    void Mvd(const Partition& part, int list, Sequence& seq)
    {
        for (int comp = 0; comp < 2; ++comp) {
            // Mostly small; now and then beyond the unary prefix (9) to take the Exp-Golomb suffix.
            const int value = seq.Next(8) == 0 ? (seq.Next(2) ? 1 : -1) * (9 + seq.Next(40)) : seq.Mvd();
            auto absOf = [&](Block4 n) {
                return n.mb && !n.mb->skip && !n.mb->intra ? std::abs(n.mb->mvd[list][n.index][comp]) : 0;
            };
            const int sum = absOf(At(part.x - 1, part.y)) + absOf(At(part.x, part.y - 1));
            const int base = comp ? 47 : 40;
            const int a = std::abs(value);
            const int prefix = std::min(a, 9);
            for (int i = 0; i < prefix || (i == prefix && prefix < 9); ++i) {
                const int inc = i == 0 ? (sum < 3 ? 0 : sum > 32 ? 2 : 1) : std::min(i + 2, 6);
                enc->Decision(ctx[base + inc], i < prefix ? 1 : 0);
            }
            if (a >= 9)
                ExpGolombBypass(a - 9, 3);
            if (a)
                enc->Bypass(value < 0 ? 1 : 0);
            for (int y = part.y; y < part.y + part.h; ++y)
                for (int x = part.x; x < part.x + part.w; ++x)
                    Cur().mvd[list][y * 4 + x][comp] = value;
        }
    }

    void ExpGolombBypass(int value, int k)
    {
        while (value >= (1 << k)) {
            enc->Bypass(1);
            value -= 1 << k;
            ++k;
        }
        enc->Bypass(0);
        while (k--)
            enc->Bypass(static_cast<uint32_t>(value >> k) & 1);
    }

    // ---- coded_block_pattern and mb_qp_delta
    void CodedBlockPattern(Sequence& seq)
    {
        CabacMbState& m = Cur();
        m.cbpLuma = seq.Next(5) == 0 ? 0 : seq.Next(16);
        m.cbpChroma = seq.Next(3);
        for (int b8 = 0; b8 < 4; ++b8) {
            // A neighbour 8x8 counts when it lies in an available, not I_PCM macroblock without that bit.
            auto cond = [&](const CabacMbState* n, int nb8) {
                if (!n || n->pcm)
                    return 0;
                return !n->skip && (n->cbpLuma >> nb8 & 1) ? 0 : 1;
            };
            const int x = b8 % 2, y = b8 / 2;
            const int a = x ? cond(&m, b8 - 1) : cond(Left(), b8 + 1);
            const int bAbove = y ? cond(&m, b8 - 2) : cond(Above(), b8 + 2);
            enc->Decision(ctx[73 + a + 2 * bAbove], m.cbpLuma >> b8 & 1);
        }
        auto chroma = [](const CabacMbState* n, int least) {
            return n && (n->pcm || (!n->skip && n->cbpChroma >= least)) ? 1 : 0;
        };
        enc->Decision(ctx[77 + chroma(Left(), 1) + 2 * chroma(Above(), 1)], m.cbpChroma ? 1 : 0);
        if (m.cbpChroma)
            enc->Decision(ctx[77 + 4 + chroma(Left(), 2) + 2 * chroma(Above(), 2)], m.cbpChroma == 2 ? 1 : 0);
    }

    int QpDelta(Sequence& seq)
    {
        int delta = seq.Next(3) == 0 ? seq.Next(5) - 2 : 0;
        if (qp + delta < 16 || qp + delta > 34)
            delta = -delta;
        qp += delta;
        const int mapped = delta > 0 ? 2 * delta - 1 : -2 * delta;
        for (int i = 0; i <= mapped; ++i)
            enc->Decision(ctx[60 + (i == 0 ? (prevQpDeltaNonZero ? 1 : 0) : i == 1 ? 2 : 3)], i < mapped ? 1 : 0);
        return delta;
    }

    // ---- residual
    // A few non-zero coefficients, the last one now and then at the block's end; levels mostly
    // 1 or 2, sometimes beyond the unary prefix of the level code.
    // DC blocks (dc) stay small: their dequantised values must fit 16 bits as the standard requires.
    static std::vector<int> Coefficients(int count, bool dc, Sequence& seq)
    {
        std::vector<int> c(static_cast<size_t>(count), 0);
        const int nonZero = 1 + seq.Next(count > 16 ? 8 : 4);
        for (int i = 0; i < nonZero; ++i) {
            const int at = seq.Next(4) == 0 ? count - 1 - seq.Next(std::min(count, 4)) : seq.Next(count > 16 ? count : std::min(count, 12));
            const int r = seq.Next(16);
            const int level = r < 9 ? 1 : r < 14 || dc ? 2 + seq.Next(4) : 15 + seq.Next(8);
            c[static_cast<size_t>(at)] = seq.Next(2) ? level : -level;
        }
        return c;
    }

    // coded_block_flag context increment: each neighbour block counts by its own flag; a missing
    // neighbour counts as coded for intra macroblocks only, I_PCM always, a skipped one never.
    int CodedInc(Block4 a, Block4 b, uint8_t (*flag)(const CabacMbState&, int))
    {
        const bool intra = Cur().intra;
        auto cond = [&](Block4 n) {
            if (!n.mb)
                return intra ? 1 : 0;
            if (n.mb->pcm)
                return 1;
            return n.mb->skip ? 0 : static_cast<int>(flag(*n.mb, n.index));
        };
        return cond(a) + 2 * cond(b);
    }

    // One block of category 0..5: coded_block_flag (codedInc < 0: not coded, as for 8x8 blocks),
    // significance map, levels in reverse order.
    bool Block(int category, int count, int codedInc, Sequence& seq, bool coded)
    {
        static constexpr int kCodedOffset[] = {0, 4, 8, 12, 16};
        static constexpr int kOffset[] = {0, 15, 29, 44, 47};
        static constexpr int kLevelOffset[] = {0, 10, 20, 30, 39};
        if (codedInc >= 0)
            enc->Decision(ctx[85 + kCodedOffset[category] + codedInc], coded ? 1 : 0);
        if (!coded)
            return false;
        const std::vector<int> c = Coefficients(count, category == 0 || category == 3, seq);
        int last = 0;
        for (int i = 0; i < count; ++i)
            if (c[static_cast<size_t>(i)])
                last = i;
        const bool field = setup.field;
        for (int i = 0; i < count - 1; ++i) {
            int sig, lst;
            if (category == 5) {
                sig = (field ? 436 + kSignificant8x8Field[i] : 402 + kSignificant8x8Frame[i]);
                lst = (field ? 451 : 417) + kLast8x8[i];
            } else {
                const int inc = category == 3 ? std::min(i, 2) : i;
                sig = (field ? 277 : 105) + kOffset[category] + inc;
                lst = (field ? 338 : 166) + kOffset[category] + inc;
            }
            const bool nz = c[static_cast<size_t>(i)] != 0;
            enc->Decision(ctx[sig], nz ? 1 : 0);
            if (nz) {
                enc->Decision(ctx[lst], i == last ? 1 : 0);
                if (i == last)
                    break;
            }
        }
        const int base = category == 5 ? 426 : 227 + kLevelOffset[category];
        int equal1 = 0, greater1 = 0;
        for (int i = last; i >= 0; --i) {
            const int v = c[static_cast<size_t>(i)];
            if (!v)
                continue;
            const int level = std::abs(v) - 1;
            enc->Decision(ctx[base + (greater1 ? 0 : std::min(4, 1 + equal1))], level > 0 ? 1 : 0);
            if (level > 0) {
                const int inc = 5 + std::min(4 - (category == 3 ? 1 : 0), greater1);
                for (int k = 1; k < 14; ++k) {
                    enc->Decision(ctx[base + inc], level > k ? 1 : 0);
                    if (level <= k)
                        break;
                }
                if (level >= 14)
                    ExpGolombBypass(level - 14, 0);
            }
            enc->Bypass(v < 0 ? 1 : 0);
            if (level == 0)
                ++equal1;
            else
                ++greater1;
        }
        return true;
    }

    void Residual(Sequence& seq)
    {
        CabacMbState& m = Cur();
        if (m.intra16) {
            const int inc = CodedInc(At(-1, 0), At(0, -1), [](const CabacMbState& n, int) {
                return static_cast<uint8_t>(n.intra16 ? n.dcCoded[0] : 0);
            });
            m.dcCoded[0] = Block(0, 16, inc, seq, seq.Next(4) != 0);
        }
        auto lumaFlag = [](const CabacMbState& n, int i) { return n.lumaCoded[i]; };
        for (int b8 = 0; b8 < 4; ++b8) {
            if (!(m.cbpLuma >> b8 & 1))
                continue;
            const int x8 = 2 * (b8 % 2), y8 = 2 * (b8 / 2);
            if (m.transform8x8) {
                Block(5, 64, -1, seq, true);
                for (int i = 0; i < 4; ++i)
                    m.lumaCoded[(y8 + i / 2) * 4 + x8 + i % 2] = 1; // an 8x8 block counts as coded
                continue;
            }
            for (int i = 0; i < 4; ++i) {
                const int x = x8 + i % 2, y = y8 + i / 2;
                const int inc = CodedInc(At(x - 1, y), At(x, y - 1), lumaFlag);
                const bool coded = seq.Next(5) != 0;
                if (m.intra16)
                    m.lumaCoded[y * 4 + x] = Block(1, 15, inc, seq, coded);
                else
                    m.lumaCoded[y * 4 + x] = Block(2, 16, inc, seq, coded);
            }
        }
        if (m.cbpChroma) {
            for (int c = 0; c < 2; ++c) {
                uint8_t (*dc)(const CabacMbState&, int) = c ? +[](const CabacMbState& n, int) { return n.dcCoded[2]; }
                                                            : +[](const CabacMbState& n, int) { return n.dcCoded[1]; };
                const int inc = CodedInc({Left(), 0}, {Above(), 0}, dc);
                m.dcCoded[1 + c] = Block(3, 4, inc, seq, seq.Next(4) != 0);
            }
        }
        if (m.cbpChroma == 2) {
            for (int c = 0; c < 2; ++c) {
                for (int i = 0; i < 4; ++i) {
                    const int x = i % 2, y = i / 2;
                    // Chroma blocks of the neighbours: index 0..3 of their 2x2 grid (left: x 1, above: y 1).
                    const Block4 a = x ? Block4{&m, y * 2} : Block4{Left(), y * 2 + 1};
                    const Block4 b = y ? Block4{&m, x} : Block4{Above(), 2 + x};
                    uint8_t (*ac)(const CabacMbState&, int) =
                        c ? +[](const CabacMbState& n, int k) { return n.acCoded[1][k]; }
                          : +[](const CabacMbState& n, int k) { return n.acCoded[0][k]; };
                    const int inc = CodedInc(a, b, ac);
                    m.acCoded[c][i] = Block(4, 15, inc, seq, seq.Next(4) != 0);
                }
            }
        }
    }

    static constexpr int kSignificant8x8Frame[63] = {
        0,  1,  2,  3,  4,  5,  5,  4,  4,  3,  3,  4,  4,  4,  5,  5,  4,  4,  4,  4,  3,
        3,  6,  7,  7,  7,  8,  9,  10, 9,  8,  7,  7,  6,  11, 12, 13, 11, 6,  7,  8,  9,
        14, 10, 9,  8,  6,  11, 12, 13, 11, 6,  9,  14, 10, 9,  11, 12, 13, 11, 14, 10, 12};
    static constexpr int kSignificant8x8Field[63] = {
        0,  1,  1,  2,  2,  3,  3,  4,  5,  6,  7,  7,  7,  8,  4,  5,  6,  9,  10, 10, 8,
        11, 12, 11, 9,  9,  10, 10, 8,  11, 12, 11, 9,  9,  10, 10, 8,  11, 12, 11, 9,  9,
        10, 10, 8,  13, 13, 9,  9,  10, 10, 8,  13, 13, 9,  9,  10, 10, 14, 14, 14, 14, 14};
    static constexpr int kLast8x8[63] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2,
                                         2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4,
                                         4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8};

    BitWriter& w;
    CabacSliceSetup setup;
    std::vector<CabacMbState> mbs;
    uint8_t ctx[kContexts] = {};
    std::unique_ptr<CabacEncoder> enc;
    int cur = 0;
    int qp = setup.sliceQp;
    bool prevQpDeltaNonZero = false;
};

} // namespace fields
} // namespace h264_test
