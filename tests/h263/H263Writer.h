#pragma once
// A small H.263 bitstream writer for hand-made pictures with known content.
#include <cstdint>
#include <vector>

namespace h263test {

class BitWriter {
public:
    void Put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            cur_ = static_cast<uint8_t>((cur_ << 1) | ((value >> i) & 1));
            if (++used_ == 8) {
                bytes_.push_back(cur_);
                cur_ = 0;
                used_ = 0;
            }
        }
    }
    // Code given as a string of 0 and 1.
    void Code(const char* bits)
    {
        for (const char* p = bits; *p; ++p)
            Put(*p == '1', 1);
    }
    void Align()
    {
        while (used_ != 0)
            Put(0, 1);
    }
    std::vector<uint8_t> Bytes()
    {
        Align();
        return bytes_;
    }

private:
    std::vector<uint8_t> bytes_;
    uint8_t cur_ = 0;
    int used_ = 0;
};

// Baseline picture header (no PLUSPTYPE): source format 1..5, type 0 I or 1 P.
inline void PictureHeader(BitWriter& w, int tr, int format, int type, int quant, bool ap = false)
{
    w.Put(0x20, 22);       // PSC
    w.Put(static_cast<uint32_t>(tr), 8);
    w.Put(2, 2);           // PTYPE: 1 0
    w.Put(0, 3);           // split screen, document camera, freeze release
    w.Put(static_cast<uint32_t>(format), 3);
    w.Put(static_cast<uint32_t>(type), 1);
    w.Put(0, 1);           // UMV
    w.Put(0, 1);           // SAC
    w.Put(ap ? 1 : 0, 1);  // AP
    w.Put(0, 1);           // PB
    w.Put(static_cast<uint32_t>(quant), 5);
    w.Put(0, 1);           // CPM
    w.Put(0, 1);           // PEI
}

// PB picture header (Annex G): TRB and DBQUANT after PQUANT.
inline void PbPictureHeader(BitWriter& w, int tr, int format, int quant, int trb, int dbquant)
{
    w.Put(0x20, 22);
    w.Put(static_cast<uint32_t>(tr), 8);
    w.Put(2, 2);
    w.Put(0, 3);
    w.Put(static_cast<uint32_t>(format), 3);
    w.Put(1, 1); // P
    w.Put(0, 3); // UMV, SAC, AP
    w.Put(1, 1); // PB frames
    w.Put(static_cast<uint32_t>(quant), 5);
    w.Put(0, 1); // CPM
    w.Put(static_cast<uint32_t>(trb), 3);
    w.Put(static_cast<uint32_t>(dbquant), 2);
    w.Put(0, 1); // PEI
}

// Improved PB picture header (Annex M) with PLUSPTYPE, UFEP 1, a standard format.
inline void ImprovedPbPictureHeader(BitWriter& w, int tr, int format, int quant, int trb, int dbquant)
{
    w.Put(0x20, 22);
    w.Put(static_cast<uint32_t>(tr), 8);
    w.Put(2, 2);
    w.Put(0, 3);
    w.Put(7, 3);
    w.Put(1, 3); // UFEP
    w.Put(static_cast<uint32_t>(format), 3);
    w.Put(0, 11); // custom clock and the ten options
    w.Put(8, 4);
    w.Put(2, 3); // improved PB
    w.Put(0, 3);
    w.Put(1, 3);
    w.Put(0, 1); // CPM
    w.Put(static_cast<uint32_t>(quant), 5);
    w.Put(static_cast<uint32_t>(trb), 3);
    w.Put(static_cast<uint32_t>(dbquant), 2);
    w.Put(0, 1); // PEI
}

// B picture header (Annex O) of layer 1 with PLUSPTYPE, UFEP 1, a standard format.
inline void BPictureHeader(BitWriter& w, int tr, int format, int quant)
{
    w.Put(0x20, 22);
    w.Put(static_cast<uint32_t>(tr), 8);
    w.Put(2, 2);
    w.Put(0, 3);
    w.Put(7, 3);
    w.Put(1, 3); // UFEP
    w.Put(static_cast<uint32_t>(format), 3);
    w.Put(0, 11);
    w.Put(8, 4);
    w.Put(3, 3); // B
    w.Put(0, 3);
    w.Put(1, 3);
    w.Put(0, 1); // CPM
    w.Put(1, 4); // ELNUM
    w.Put(1, 4); // RLNUM
    w.Put(static_cast<uint32_t>(quant), 5);
    w.Put(0, 1); // PEI
}

// EI (type 4) or EP (type 5) picture header of layer `layer` over `refLayer`, PLUSPTYPE
// with UFEP 1 and a standard format.
inline void EnhancementPictureHeader(BitWriter& w, int tr, int format, int type, int layer, int refLayer, int quant)
{
    w.Put(0x20, 22);
    w.Put(static_cast<uint32_t>(tr), 8);
    w.Put(2, 2);
    w.Put(0, 3);
    w.Put(7, 3);
    w.Put(1, 3);
    w.Put(static_cast<uint32_t>(format), 3);
    w.Put(0, 11);
    w.Put(8, 4);
    w.Put(static_cast<uint32_t>(type), 3);
    w.Put(0, 3);
    w.Put(1, 3);
    w.Put(0, 1); // CPM
    w.Put(static_cast<uint32_t>(layer), 4);
    w.Put(static_cast<uint32_t>(refLayer), 4);
    w.Put(static_cast<uint32_t>(quant), 5);
    w.Put(0, 1); // PEI
}

// A vector component with the reversible code of Annex D: 0 is "1"; otherwise "0", then
// each bit of the magnitude below its leading 1 followed by a 1, then the sign and a 0.
inline void ReversibleComponent(BitWriter& w, int v)
{
    if (v == 0) {
        w.Put(1, 1);
        return;
    }
    const unsigned m = static_cast<unsigned>(v < 0 ? -v : v);
    int top = 31;
    while (!((m >> top) & 1))
        --top;
    w.Put(0, 1);
    for (int b = top - 1; b >= 0; --b) {
        w.Put((m >> b) & 1, 1);
        w.Put(1, 1);
    }
    w.Put(v < 0 ? 1 : 0, 1);
    w.Put(0, 1);
}

// Reference picture resampling parameters (Annex P) of a picture header.
struct Resampling {
    int accuracy = 0;          // 0 half, 1 sixteenth sample
    int vectors[4][2] = {};    // upper left, upper right, lower left, lower right
    int fillMode = 3;          // 0 colour, 1 black, 2 grey, 3 clip
    int fill[3] = {0, 0, 0};   // Y, Cb, Cr of fill mode 0
};

// A picture header with PLUSPTYPE and UFEP 1 in a standard format (1 to 5): type 0 I,
// 1 P, 3 B, 4 EI, 5 EP; scalability pictures name their layer and reference layer; with
// `resampling` the reference picture resampling fields follow (an EP picture then gives the
// eight refinement bits of its vectors).
struct PlusPicture {
    int tr = 0, format = 2, type = 1, quant = 8, rounding = 0;
    int layer = 1, refLayer = 1;
    const Resampling* resampling = nullptr;
    int refinementBits = 0;
    bool reducedResolution = false;
    bool slices = false;   // slice structure (Annex K): SSS, then the first slice's address 0
    int sliceSubmodes = 0; // SSS: 2 rectangular slices, 1 arbitrary slice order
};

// Macroblocks of the standard formats 1 to 5.
inline int FormatMacroblocks(int format)
{
    static const int kMacroblocks[] = {0, 48, 99, 396, 1584, 6336};
    return kMacroblocks[format];
}

// Width of a slice header's macroblock address: 6, 7, 9, 11, 13 or 14 bits for pictures of
// up to 48, 99, 396, 1584, 6336 and 9216 macroblocks.
inline int MbaBits(int macroblocks)
{
    static const int kLimit[] = {48, 99, 396, 1584, 6336};
    static const int kBits[] = {6, 7, 9, 11, 13};
    for (int i = 0; i < 5; ++i)
        if (macroblocks <= kLimit[i])
            return kBits[i];
    return 14;
}

// A slice header: stuffing, SSC, SEPB1, MBA, SEPB2 when `secondMarker`, SQUANT, SEPB3, GFID.
inline void SliceHeader(BitWriter& w, int mba, int macroblocks, int quant, int gfid, bool secondMarker)
{
    w.Align();
    w.Put(1, 17);
    w.Put(1, 1);
    w.Put(static_cast<uint32_t>(mba), MbaBits(macroblocks));
    if (secondMarker)
        w.Put(1, 1);
    w.Put(static_cast<uint32_t>(quant), 5);
    w.Put(1, 1);
    w.Put(static_cast<uint32_t>(gfid), 2);
}

inline void PlusPictureHeader(BitWriter& w, const PlusPicture& p)
{
    w.Put(0x20, 22);
    w.Put(static_cast<uint32_t>(p.tr), 8);
    w.Put(2, 2);
    w.Put(0, 3);
    w.Put(7, 3);
    w.Put(1, 3); // UFEP
    w.Put(static_cast<uint32_t>(p.format), 3);
    w.Put(p.slices ? 1u << 4 : 0u, 11); // custom clock and the ten options
    w.Put(8, 4);
    w.Put(static_cast<uint32_t>(p.type), 3);
    w.Put(p.resampling ? 1 : 0, 1);
    w.Put(p.reducedResolution ? 1 : 0, 1);
    w.Put(static_cast<uint32_t>(p.rounding), 1);
    w.Put(1, 3);
    w.Put(0, 1); // CPM
    if (p.slices)
        w.Put(static_cast<uint32_t>(p.sliceSubmodes), 2);
    if (p.type >= 3) {
        w.Put(static_cast<uint32_t>(p.layer), 4);
        w.Put(static_cast<uint32_t>(p.refLayer), 4);
    }
    if (const Resampling* r = p.resampling) {
        w.Put(r->accuracy ? 3 : 2, 2); // WDA
        if (p.type == 5) {
            w.Put(static_cast<uint32_t>(p.refinementBits), 8);
        } else {
            for (const auto& v : r->vectors) {
                ReversibleComponent(w, v[0]);
                ReversibleComponent(w, v[1]);
            }
            w.Put(static_cast<uint32_t>(r->fillMode), 2);
            if (r->fillMode == 0) {
                w.Put(static_cast<uint32_t>(r->fill[0]), 8);
                w.Put(static_cast<uint32_t>(r->fill[1]), 9);
                w.Put(static_cast<uint32_t>(r->fill[2]), 9);
            }
        }
    }
    w.Put(static_cast<uint32_t>(p.quant), 5);
    w.Put(0, 1); // PEI
    if (p.slices) {
        w.Put(1, 1); // the first slice: its address after the picture header
        w.Put(0, MbaBits(FormatMacroblocks(p.format)));
        w.Put(1, 1);
    }
}

// A PLUSPTYPE picture of `mbs` macroblocks, each coded as `mbCode`.
inline std::vector<uint8_t> Coded(const PlusPicture& header, int mbs, const char* mbCode)
{
    BitWriter w;
    PlusPictureHeader(w, header);
    for (int k = 0; k < mbs; ++k)
        w.Code(mbCode);
    return w.Bytes();
}

inline void GobHeader(BitWriter& w, int gn, int quant)
{
    w.Align();
    w.Put(1, 17);
    w.Put(static_cast<uint32_t>(gn), 5);
    w.Put(0, 2);
    w.Put(static_cast<uint32_t>(quant), 5);
}

// An intra macroblock of an I picture whose six blocks are flat at `value` (DC only).
inline void FlatIntraMb(BitWriter& w, int value)
{
    w.Code("1");    // MCBPC: INTRA, CBPC 0
    w.Code("0011"); // CBPY: 0
    for (int b = 0; b < 6; ++b)
        w.Put(static_cast<uint32_t>(value == 128 ? 255 : value), 8);
}

// The same inside a P picture.
inline void FlatIntraMbP(BitWriter& w, int value)
{
    w.Code("0");     // COD
    w.Code("00011"); // MCBPC: INTRA, CBPC 0
    w.Code("0011");  // CBPY: 0
    for (int b = 0; b < 6; ++b)
        w.Put(static_cast<uint32_t>(value == 128 ? 255 : value), 8);
}

inline void SkippedMb(BitWriter& w) { w.Code("1"); }

// QCIF I picture whose macroblock rows are flat at 20, 40, ... 180.
inline std::vector<uint8_t> RowsPicture(int tr)
{
    BitWriter w;
    PictureHeader(w, tr, 2, 0, 8);
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 11; ++c)
            FlatIntraMb(w, 20 * (r + 1));
    return w.Bytes();
}

// QCIF P picture of intra macroblocks flat at `value`.
inline std::vector<uint8_t> FlatPPicture(int tr, int value)
{
    BitWriter w;
    PictureHeader(w, tr, 2, 1, 8);
    for (int k = 0; k < 99; ++k)
        FlatIntraMbP(w, value);
    return w.Bytes();
}

} // namespace h263test
