#pragma once
// Per-macroblock context of the deblocking filter: which edges are filtered, their boundary
// strengths, the neighbours across the macroblock edges and where the samples are.
#include <cstdint>

namespace UMC {

struct EdgeFilterContext {
    // [direction][4 x edge + segment]; direction 0 vertical edges, 1 horizontal edges.
    alignas(4) uint8_t bS[2][16];
    uint32_t anyStrength[2];
    uint32_t filterEdge0[2];
    int32_t mbIndex;
    int32_t mvLimit;
    int32_t neighbour[2]; // left and top macroblock across edge 0
    int32_t firstRow;     // the first macroblock row of the picture (the bottom field's follow the top's)
    uint32_t isField;
    uint32_t skipIsUniform; // skipped macroblocks of this slice carry one vector and reference (not B)
    int32_t alphaOffset;
    int32_t betaOffset;
    int32_t lumaStep;
    int32_t chromaStep;
    uint8_t* lumaPlane;
    uint8_t* cbPlane;
    uint8_t* crPlane;
    int32_t lumaBitDepth;
    int32_t chromaBitDepth;
    int32_t chromaFormat;
    int32_t chromaQpOffset[2];
    // MBAFF frames. A left pair of the other field/frame mode is filtered line by line against
    // the macroblock of that pair each line lies in (mixedLeftBS[upper/lower MB of the pair]);
    // an upper frame macroblock under a field pair has its top edge filtered once per field
    // (edge 0 of bS[1] against the upper field macroblock, secondTopBS against the lower).
    uint8_t mixedLeftBS[2][4];
    uint8_t secondTopBS[4];
    uint32_t mixedLeft;
    uint32_t mixedTop;
    int32_t leftPair[2];
};

} // namespace UMC
