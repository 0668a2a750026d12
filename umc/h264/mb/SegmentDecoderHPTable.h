#pragma once
// The selection table of one bit depth and picture structure: its eight instances of the
// macroblock layer, [chroma format x 2 + high profile]. Each table is filled in a translation
// unit of its own (SegmentDecoderHP<depth><structure>.cpp), so that the instances compile side
// by side.
#include <array>
#include <cstdint>

namespace UMC {

class SegmentDecoderHPBase;

using SegmentDecoderHPTable = std::array<SegmentDecoderHPBase*, 8>;

// Fills the table of coefficients Coeff, samples Plane and structure F (1: field pictures).
template <typename Coeff, typename Plane, int F>
void FillSegmentDecoderHPTable(SegmentDecoderHPTable& table);

} // namespace UMC
