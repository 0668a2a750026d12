// The macroblock layer's instances for 8-bit frame pictures.
#include "umc/h264/mb/SegmentDecoderHPTableFill.h"

namespace UMC {

template void FillSegmentDecoderHPTable<int16_t, uint8_t, 0>(SegmentDecoderHPTable& table);

} // namespace UMC
