#pragma once
// H.264 entropy primitives: the Exp-Golomb reader, the CAVLC code tables (descriptions,
// builders, release), the CAVLC coefficient-block readers, and the constant scan and
// normalisation tables the macroblock layer and the parameter sets share.
//
// Bitstream position convention (all readers): an array of 32-bit words, each holding four
// stream bytes packed big-endian as a number (first byte in bits 31..24); the position is
// (current word pointer, bit offset 31..0 of the next bit, 31 = most significant). Readers may
// fetch the word after the current one at any time. A reader that meets a damaged block stops
// with a negative status after a bounded number of bits (at most 1100 bits for one 4x4 block,
// 64 for one Exp-Golomb code), so the zero padding behind each unit keeps every read inside the
// buffer; the position is then unspecified but never past those bounds.
#include "platform/ipp/Core.h"

namespace UMC {

// ---- Exp-Golomb ------------------------------------------------------------------------------
// Reads one ue(v) (isSigned 0) or se(v) (isSigned 1) code word. Returns ippStsNoErr, or
// ippStsVLCErr (negative) when the code has more than 31 leading zeros or its ue value does not
// fit in 31 bits; the value is then 0 and the position has moved past the zeros read.
IppStatus DecodeExpGolombOne_H264(Ipp32u** ppBitStream, Ipp32s* pBitOffset, Ipp32s* pValue, Ipp32s isSigned);

// ---- CAVLC code tables -------------------------------------------------------------------------
// A code description is an Ipp32s array: the longest code length in bits, the number of lookup
// stages, the bit width of each stage, then for every code length 1..longest the number of codes
// of that length followed by the codes (coeff_token: code value, TrailingOnes, TotalCoeff; other
// tables: code value, decoded value), and a final -1.
//
// Index layouts the block readers rely on (the bitstream keeps its tables in these arrays):
//   coeff_token tables [5]: 0: 0 <= nC < 2, 1: 2 <= nC < 4, 2: 4 <= nC < 8,
//                           3: chroma DC 4:2:0 (nC -1), 4: chroma DC 4:2:2 (nC -2)
//                           (nC >= 8 uses the 6-bit fixed-length code and no table)
//   total_zeros tables [16]: index TotalCoeff 1..15 of 4x4 blocks (index 0 unused)
//   chroma DC total_zeros 4:2:0 [4]: index TotalCoeff 1..3; 4:2:2 [8]: index TotalCoeff 1..7
//   run_before tables [16]: index zerosLeft 1..6, index 7..15 all the zerosLeft > 6 table
const Ipp32s* CAVLCCoeffTokenDescription(int index);         // index 0..4
const Ipp32s* CAVLCTotalZerosDescription(int totalCoeff);     // 1..15
const Ipp32s* CAVLCChromaDcTotalZeros420Description(int totalCoeff); // 1..3
const Ipp32s* CAVLCChromaDcTotalZeros422Description(int totalCoeff); // 1..7
const Ipp32s* CAVLCRunBeforeDescription(int zerosLeft);       // 1..7 (7: zerosLeft > 6)
// All return nullptr for an index out of range.

// Builders: turn a description into an allocated lookup table (*ppTable). Non-zero status
// (ippStsBadArgErr for a malformed description, ippStsNoMemErr) leaves *ppTable null.
IppStatus BuildCAVLCRunLevelTable(const Ipp32s* description, Ipp32s** ppTable); // coeff_token
IppStatus BuildCAVLCTable(const Ipp32s* description, Ipp32s** ppTable);         // the others
void FreeCAVLCTable(Ipp32s* table); // null is fine

// Decodes one code with a table from BuildCAVLCTable: returns the decoded value, or -1 when no
// code matches (position then unchanged).
Ipp32s DecodeCAVLCCode(Ipp32u** ppBitStream, Ipp32s* pBitOffset, const Ipp32s* table);

// ---- CAVLC coefficient blocks ------------------------------------------------------------------
// Coefficient cursor contract (shared with the reconstruction entries below and in
// VideoCodingH264Recon.h): a block with TotalCoeff 0 writes nothing and leaves the cursor;
// otherwise the block writes ALL its slots (zeros included) at the cursor and advances it:
//   4x4 block (luma, Intra16x16 DC, Intra16x16 AC, chroma AC): 16 slots, raster order of the
//     4x4 block (slot = 4 x row + column); the coefficient of scan position p goes to slot
//     scan[p]. With maxCoeffs 15 the scan positions start at 1, so slot scan[0] (DC) stays 0.
//     The Intra16x16 DC block is the 4x4 matrix of the sixteen luma DC values in that raster.
//   chroma DC 4:2:0: 4 slots, raster of the 2x2 block (c0 c1 / c2 c3 in reading order).
//   chroma DC 4:2:2: 8 slots, raster of the 2-wide, 4-high block (slot = 2 x row + column),
//     coefficients placed by the 4:2:2 chroma DC scan.
// Count out (*pNumCoeff) = TotalCoeff. Status: ippStsNoErr or a negative status for a damaged
// block (no code matches, TotalCoeff above maxCoeffs, runs beyond the block, level escape too
// long); a damaged block never writes outside its own slots.
// scan: 16 raster positions (H264ScanTable4x4[0] zig-zag or [1] field); nC as the standard's
// (0..16; -1 and -2 are selected by the chroma DC readers).
IppStatus DecodeCAVLCCoeffs_8u(Ipp32u** ppBitStream, Ipp32s* pBitOffset, Ipp16s* pNumCoeff, Ipp16s** ppCoeffs,
                               Ipp32u nC, Ipp16s maxCoeffs, const Ipp32s* const* coeffTokenTables,
                               const Ipp32s* const* totalZerosTables, const Ipp32s* const* runBeforeTables,
                               const Ipp32s* scan);
IppStatus DecodeCAVLCCoeffs_16u(Ipp32u** ppBitStream, Ipp32s* pBitOffset, Ipp16s* pNumCoeff, Ipp32s** ppCoeffs,
                                Ipp32u nC, Ipp16s maxCoeffs, const Ipp32s* const* coeffTokenTables,
                                const Ipp32s* const* totalZerosTables, const Ipp32s* const* runBeforeTables,
                                const Ipp32s* scan);
// coeffTokenTable: the single chroma DC table (index 3 for 4:2:0, 4 for 4:2:2 of the set above);
// totalZerosTables: the chroma DC total_zeros array of the format.
IppStatus DecodeCAVLCChromaDcCoeffs420_8u(Ipp32u** ppBitStream, Ipp32s* pBitOffset, Ipp16s* pNumCoeff,
                                          Ipp16s** ppCoeffs, const Ipp32s* coeffTokenTable,
                                          const Ipp32s* const* totalZerosTables,
                                          const Ipp32s* const* runBeforeTables);
IppStatus DecodeCAVLCChromaDcCoeffs420_16u(Ipp32u** ppBitStream, Ipp32s* pBitOffset, Ipp16s* pNumCoeff,
                                           Ipp32s** ppCoeffs, const Ipp32s* coeffTokenTable,
                                           const Ipp32s* const* totalZerosTables,
                                           const Ipp32s* const* runBeforeTables);
IppStatus DecodeCAVLCChromaDcCoeffs422_8u(Ipp32u** ppBitStream, Ipp32s* pBitOffset, Ipp16s* pNumCoeff,
                                          Ipp16s** ppCoeffs, const Ipp32s* coeffTokenTable,
                                          const Ipp32s* const* totalZerosTables,
                                          const Ipp32s* const* runBeforeTables);
IppStatus DecodeCAVLCChromaDcCoeffs422_16u(Ipp32u** ppBitStream, Ipp32s* pBitOffset, Ipp16s* pNumCoeff,
                                           Ipp32s** ppCoeffs, const Ipp32s* coeffTokenTable,
                                           const Ipp32s* const* totalZerosTables,
                                           const Ipp32s* const* runBeforeTables);

// ---- Constant tables -------------------------------------------------------------------------
// Scan tables: entry k = raster position of the k-th coefficient in scan order.
// [0] zig-zag (frame), [1] field scan.
extern const Ipp32s H264ScanTable4x4[2][16];
extern const Ipp32s H264ScanTable8x8[2][64];
// 4:2:2 chroma DC: coefficient k -> raster slot of the 2-wide, 4-high block.
extern const Ipp32s H264ScanTableChromaDc422[8];
// normAdjust of the standard by m = qP mod 6, raster positions; a level-scale value is
// weightScale x normAdjust (16 x normAdjust for flat scaling).
extern const Ipp16s (&H264NormAdjust4x4)[6][16];
extern const Ipp16s (&H264NormAdjust8x8)[6][64];

} // namespace UMC
