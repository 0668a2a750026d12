// The selection of the macroblock layer's 32 instances by bit depth, picture structure, chroma
// format and profile.
#include <array>

#include "umc/h264/mb/SegmentDecoderHPBase.h"
#include "umc/h264/mb/SegmentDecoderHPTable.h"

namespace UMC {

namespace {

// Selection tables of one family: [isField][C x 2 + M], each filled in its own file. They are
// filled whole when the family is first used (a function-local static: once, whatever the
// threads), and only read after: decoders on several threads share them.
template <typename Coeff, typename Plane>
struct Family {
    std::array<SegmentDecoderHPTable, 2> tables{};

    Family()
    {
        FillSegmentDecoderHPTable<Coeff, Plane, 0>(tables[0]);
        FillSegmentDecoderHPTable<Coeff, Plane, 1>(tables[1]);
    }

    SegmentDecoderHPBase* Get(bool isField, int32_t chromaFormat, bool isHigh) const
    {
        if (chromaFormat < 0 || chromaFormat > 3)
            return nullptr;
        return tables[isField ? 1 : 0][chromaFormat * 2 + (isHigh ? 1 : 0)];
    }
};

Family<int16_t, uint8_t>& Family8u()
{
    static Family<int16_t, uint8_t> family;
    return family;
}

Family<int32_t, uint16_t>& Family16u()
{
    static Family<int32_t, uint16_t> family;
    return family;
}

} // namespace

SegmentDecoderHPBase* GetSegmentDecoderHP_16u(int32_t bitDepthLuma, int32_t bitDepthChroma, bool isField,
                                              int32_t chromaFormat, bool isHigh)
{
    if (bitDepthLuma <= 8 && bitDepthChroma <= 8)
        return nullptr;
    return Family16u().Get(isField, chromaFormat, isHigh);
}

SegmentDecoderHPBase* GetSegmentDecoderHP(int32_t bitDepthLuma, int32_t bitDepthChroma, bool isField,
                                          int32_t chromaFormat, bool isHigh)
{
    if (bitDepthLuma > 8 || bitDepthChroma > 8)
        return GetSegmentDecoderHP_16u(bitDepthLuma, bitDepthChroma, isField, chromaFormat, isHigh);
    return Family8u().Get(isField, chromaFormat, isHigh);
}

void CreateAllSegmentDecoderHP()
{
    Family8u();
    Family16u();
}

} // namespace UMC
