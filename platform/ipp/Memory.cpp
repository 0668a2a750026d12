/*
 * Supplies aligned heap blocks and the basic operations on runs of 8-bit and 16-bit values. The
 * run functions share one contract: a null pointer is reported first, then a non-positive length,
 * and nothing is written in either case.
 */
#include "platform/ipp/Memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

void* ippMalloc(int len)
{
    if (len <= 0)
        return nullptr;
    // aligned_alloc wants a size that is a multiple of the alignment.
    size_t size = (static_cast<size_t>(len) + 31) & ~static_cast<size_t>(31);
    // A len of 33 reserves 64 bytes. The block is released with std::free, which is what ippFree
    // calls.
    return std::aligned_alloc(32, size);
}

void ippFree(void* ptr) { std::free(ptr); }

void* ippAlignPtr(void* ptr, int alignBytes)
{
    uintptr_t a = static_cast<uintptr_t>(alignBytes);
    uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
    // Adding a - 1 and clearing the low bits leaves an aligned address unchanged; with a = 16,
    // 0x1005 becomes 0x1010. The result may lie up to a - 1 bytes further on, so the block needs
    // that slack and must be freed through its original pointer.
    return reinterpret_cast<void*>((p + a - 1) & ~(a - 1));
}

IppStatus ippsCopy_8u(const Ipp8u* src, Ipp8u* dst, int len)
{
    if (!src || !dst)
        return ippStsNullPtrErr;
    if (len <= 0)
        return ippStsSizeErr;
    // memmove allows the two runs to overlap.
    std::memmove(dst, src, static_cast<size_t>(len));
    return ippStsNoErr;
}

IppStatus ippsCopy_16s(const Ipp16s* src, Ipp16s* dst, int len)
{
    if (!src || !dst)
        return ippStsNullPtrErr;
    if (len <= 0)
        return ippStsSizeErr;
    std::memmove(dst, src, static_cast<size_t>(len) * sizeof(Ipp16s));
    return ippStsNoErr;
}

IppStatus ippsZero_8u(Ipp8u* dst, int len)
{
    if (!dst)
        return ippStsNullPtrErr;
    if (len <= 0)
        return ippStsSizeErr;
    std::memset(dst, 0, static_cast<size_t>(len));
    return ippStsNoErr;
}

IppStatus ippsZero_16s(Ipp16s* dst, int len)
{
    if (!dst)
        return ippStsNullPtrErr;
    if (len <= 0)
        return ippStsSizeErr;
    std::memset(dst, 0, static_cast<size_t>(len) * sizeof(Ipp16s));
    return ippStsNoErr;
}

IppStatus ippsLShiftC_16s(const Ipp16s* src, int val, Ipp16s* dst, int len)
{
    if (!src || !dst)
        return ippStsNullPtrErr;
    if (len <= 0)
        return ippStsSizeErr;
    if (val < 0 || val > 15)
        return ippStsBadArgErr;
    for (int i = 0; i < len; ++i)
        dst[i] = static_cast<Ipp16s>(static_cast<uint16_t>(src[i]) << val);
    return ippStsNoErr;
}
