// Skip maps: one byte per macroblock telling how a skipped macroblock of a picture was
// made, so that the next picture of the same kind leaves out copies of macroblocks whose
// destination slot already holds exactly the samples the copy would write.
#include <cstring>

#include "umc/mpeg2/Mpeg2Layers.h"

namespace UMC {

namespace {

// How a skipped macroblock was produced (the map's byte values).
enum SkipCopyMode : uint8_t {
    SKIP_PREDICTED = 0,      // predicted with a vector (or decoded): never left out
    SKIP_P_COPY = 1,         // P picture, copied from the forward reference
    SKIP_B_FORWARD = 2,      // B frame picture, copied from the forward reference
    SKIP_B_BACKWARD = 3,     // B frame picture, copied from the backward reference
    SKIP_B_FIELD_FORWARD = 4,
    SKIP_B_FIELD_BACKWARD = 5,
};

int MapIndex(const MPEG2VideoDecoderBase& d, const MPEG2SliceContext& c)
{
    const int index = c.mbRow * d.mbWidth + c.mbColumn;
    return d.pic.picture_structure == BOTTOM_FIELD ? index + d.mbCount / 2 : index;
}

} // namespace

void ClearCurrentSkipMap(MPEG2VideoDecoderBase& d)
{
    MPEG2FrameSlot& slot = d.frames[d.currentSkipMapIndex];
    if (slot.skipMap)
        std::memset(slot.skipMap, 0, static_cast<size_t>(d.mbCount));
    d.skipMapOfFields[d.currentSkipMapIndex] = d.pic.picture_structure != FRAME_PICTURE;
}

void PredictSkippedMacroblock(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c)
{
    const bool field = d.pic.picture_structure != FRAME_PICTURE;
    uint8_t mode = SKIP_P_COPY;
    if (d.pic.picture_coding_type == B_PICTURE) {
        for (int i = 0; i < 4; ++i)
            c.mv[i] = c.PMV[i];
        if (c.motionBackward && !c.motionForward && c.PMV[2] == 0 && c.PMV[3] == 0)
            mode = field ? SKIP_B_FIELD_BACKWARD : SKIP_B_BACKWARD;
        else if (!c.motionBackward && c.PMV[0] == 0 && c.PMV[1] == 0)
            mode = field ? SKIP_B_FIELD_FORWARD : SKIP_B_FORWARD;
        else
            mode = SKIP_PREDICTED;
    }
    if (mode == SKIP_PREDICTED) {
        PredictSkippedB(d, c);
        return;
    }
    uint8_t* current = d.frames[d.currentSkipMapIndex].skipMap;
    const uint8_t* previous = d.frames[d.previousSkipMapIndex].skipMap;
    const int index = MapIndex(d, c);
    // The first B picture after a reference picture has a new reference pair: copy all.
    const bool comparable = previous && current && index < d.mbCount &&
                            d.skipMapOfFields[d.previousSkipMapIndex] == static_cast<int>(field) &&
                            !(mode != SKIP_P_COPY && d.bPictureRun == 1) &&
                            d.previousSkipMapIndex != d.currentSkipMapIndex;
    if (!comparable || previous[index] != mode) {
        if (mode == SKIP_P_COPY)
            CopyZeroVector(d, c);
        else
            PredictSkippedB(d, c); // a zero vector in one direction: a plain copy
    }
    if (current && index < d.mbCount)
        current[index] = mode;
}

} // namespace UMC
