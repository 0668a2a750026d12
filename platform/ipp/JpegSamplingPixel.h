#pragma once
// The per-sample triangle upsampling arithmetic, shared by the plain and the vectorised forms.
#include "platform/ipp/Core.h"

namespace jpeg_sampling {

// Output pair of input sample i (column sums 3 * src + near, then the horizontal triangle).
// At the edges the outer neighbour is the sample itself.
inline void H2V2Pair(const Ipp8u* src, const Ipp8u* near, int srcWidth, int i, Ipp8u* dst)
{
    auto col = [&](int k) { return src[k] * 3 + near[k]; };
    const int cur = col(i);
    const int left = i > 0 ? col(i - 1) : cur;
    const int right = i < srcWidth - 1 ? col(i + 1) : cur;
    dst[2 * i] = static_cast<Ipp8u>((cur * 3 + left + 8) >> 4);
    dst[2 * i + 1] = static_cast<Ipp8u>((cur * 3 + right + 7) >> 4);
}

} // namespace jpeg_sampling
