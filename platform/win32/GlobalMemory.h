#pragma once
// Fixed global memory: plain aligned blocks that never move. A failed allocation gives NULL.
#include <cstddef>

#include "platform/win32/Win32.h"

using HGLOBAL = void*;
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_ZEROINIT = 0x0040;

// Blocks are aligned to 64 bytes so that vector loops over picture rows start on a cache line.
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
// Returns NULL on success, as the Windows call does; NULL is accepted and ignored.
HGLOBAL GlobalFree(HGLOBAL block);
