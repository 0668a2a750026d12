// The macroblock layer's instances for high-bit-depth field pictures.
#include "umc/h264/mb/SegmentDecoderHPTableFill.h"

namespace UMC {

template void FillSegmentDecoderHPTable<int32_t, uint16_t, 1>(SegmentDecoderHPTable& table);

} // namespace UMC
