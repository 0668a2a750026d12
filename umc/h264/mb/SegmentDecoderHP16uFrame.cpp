// The macroblock layer's instances for high-bit-depth frame pictures.
#include "umc/h264/mb/SegmentDecoderHPTableFill.h"

namespace UMC {

template void FillSegmentDecoderHPTable<int32_t, uint16_t, 0>(SegmentDecoderHPTable& table);

} // namespace UMC
