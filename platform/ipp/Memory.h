#pragma once
// Memory helpers: aligned allocation, fills, copies and shifts of 1-D runs.
#include "platform/ipp/Core.h"

#include <cstddef>

// 32-byte aligned block; ippFree(nullptr) does nothing. Returns nullptr for len <= 0 or
// when the allocation fails.
void* ippMalloc(int len);
void ippFree(void* ptr);
// Rounds ptr up to the next multiple of alignBytes (a power of two).
void* ippAlignPtr(void* ptr, int alignBytes);

IppStatus ippsCopy_8u(const Ipp8u* src, Ipp8u* dst, int len);
IppStatus ippsCopy_16s(const Ipp16s* src, Ipp16s* dst, int len);
IppStatus ippsZero_8u(Ipp8u* dst, int len);
IppStatus ippsZero_16s(Ipp16s* dst, int len);
// dst[i] = src[i] << val (modulo 2^16); src and dst may be the same run.
IppStatus ippsLShiftC_16s(const Ipp16s* src, int val, Ipp16s* dst, int len);
