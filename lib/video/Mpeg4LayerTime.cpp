/*
 * Gets a layer header's time fields by running the framework's own header parser over it.
 */
#include "lib/video/Mpeg4LayerTime.h"

#include "umc/mpeg4/Mpeg4State.h"

std::optional<TMpeg4LayerTime> ReadMpeg4LayerTime(const uint8_t* unit, int32_t length)
{
    if (!unit || length <= 0)
        return std::nullopt;
    // The layer's parser reads from its start code on.
    UMC::Mpeg4DecoderState s;
    // The three bytes before unit must be readable: they are the start code's 00 00 01.
    UMC::Mpeg4SetInput(s, unit - 3, static_cast<uint32_t>(length + 3));
    if (UMC::Mpeg4ParseVolHeader(s) != UMC::MPEG4_OK || s.short_video_header)
        return std::nullopt;
    return TMpeg4LayerTime {s.vop_time_increment_resolution, s.timeIncrementBits};
}
