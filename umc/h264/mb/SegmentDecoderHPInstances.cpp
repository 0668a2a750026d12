// The 32 instances of the macroblock layer and their selection by bit depth, picture
// structure, chroma format and profile. Each instance is a stateless static object built on
// first use; the selection tables are filled once, entry 0 last.
#include <array>

#include "umc/h264/mb/SegmentDecoderHP.h"

namespace UMC {

namespace {

template <typename Coeff, typename Plane, int C, int F, int M>
using Instance = SegmentDecoderHP<MBDecoder<Coeff, Plane, Plane, C, F, M>, MBReconstructor<Coeff, Plane, Plane, C, F, M>,
                                  Coeff, Plane, Plane, C, F, M>;

template <typename Coeff, typename Plane, int K>
SegmentDecoderHPBase* GetStaticSegmentDecoderHP()
{
    static Instance<Coeff, Plane, K % 4, K / 8, (K / 4) % 2> instance;
    return &instance;
}

// Selection tables of one family: [isField][C x 2 + M].
template <typename Coeff, typename Plane>
struct Family {
    std::array<std::array<SegmentDecoderHPBase*, 8>, 2> tables{};

    template <int K>
    void Store()
    {
        constexpr int c = K % 4, m = (K / 4) % 2, f = K / 8;
        tables[f][c * 2 + m] = GetStaticSegmentDecoderHP<Coeff, Plane, K>();
    }
    template <int Base>
    void Fill()
    {
        // Descending k so that entry 0 (C 0, M 0) is written last and marks the table filled.
        Store<Base + 7>(); Store<Base + 6>(); Store<Base + 5>(); Store<Base + 4>();
        Store<Base + 3>(); Store<Base + 2>(); Store<Base + 1>(); Store<Base + 0>();
    }
    SegmentDecoderHPBase* Get(bool isField, int32_t chromaFormat, bool isHigh)
    {
        auto& t = tables[isField ? 1 : 0];
        if (!t[0]) {
            if (isField)
                Fill<8>();
            else
                Fill<0>();
        }
        if (chromaFormat < 0 || chromaFormat > 3)
            return nullptr;
        return t[chromaFormat * 2 + (isHigh ? 1 : 0)];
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
    Family8u().Get(true, 0, false);
    Family8u().Get(false, 0, false);
    Family16u().Get(true, 0, false);
    Family16u().Get(false, 0, false);
}

} // namespace UMC
