// The switch that chooses the vector forms of every H.264 primitive (the forms themselves sit
// in one file per family: InterSse2, DeblockSse2, ResidualSse2).
#include "platform/ipp/VideoCodingH264Kernels.h"

namespace UMC {

#if defined(__SSE2__)
bool g_h264VectorForm = true;
void H264SetVectorForm(bool on) { g_h264VectorForm = on; }
#else
bool g_h264VectorForm = false;
void H264SetVectorForm(bool) {}
#endif

} // namespace UMC
