#pragma once
// The frame blocks of the MPEG-4 and H.263 decoders: a 4:2:0 picture of whole macroblocks
// with a border of one macroblock all round, in one allocator block (luma, Cb, Cr).
#include <cstdint>

#include "umc/core/MemoryAllocator.h"
#include "umc/core/Status.h"

namespace UMC {

struct BorderedPlanes {
    uint8_t* yBase;
    uint8_t* cbBase;
    uint8_t* crBase;
    uint8_t* y; // picture origins inside the border
    uint8_t* cb;
    uint8_t* cr;
};

// Luma pitch of a frame `columns` macroblocks wide; each chroma pitch is half of it.
inline int BorderedPitch(int columns) { return (columns + 2) * 16; }

// Allocates the block of a frame of columns x rows macroblocks, luma black and chroma
// grey. With `locked` the block stays locked and *locked gets it; else it is unlocked.
// id is 0 when the allocation fails.
Status AllocateBorderedFrame(MemoryAllocator& allocator, MemID& id, int columns, int rows, uint8_t** locked = nullptr);

// The planes of a locked block of a frame `rows` macroblocks high with luma pitch `pitch`.
BorderedPlanes BorderedFramePlanes(uint8_t* block, int pitch, int rows);

} // namespace UMC
