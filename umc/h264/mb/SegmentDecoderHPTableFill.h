#pragma once
// The definition behind FillSegmentDecoderHPTable, included only by the files that instantiate
// it. Each instance is a stateless static object built on first use.
#include "umc/h264/mb/SegmentDecoderHP.h"
#include "umc/h264/mb/SegmentDecoderHPTable.h"

namespace UMC {

namespace table_fill {

template <typename Coeff, typename Plane, int C, int F, int M>
using Instance = SegmentDecoderHP<MBDecoder<Coeff, Plane, Plane, C, F, M>, MBReconstructor<Coeff, Plane, Plane, C, F, M>,
                                  Coeff, Plane, Plane, C, F, M>;

template <typename Coeff, typename Plane, int C, int F, int M>
void Store(SegmentDecoderHPTable& table)
{
    static Instance<Coeff, Plane, C, F, M> instance;
    table[C * 2 + M] = &instance;
}

} // namespace table_fill

template <typename Coeff, typename Plane, int F>
void FillSegmentDecoderHPTable(SegmentDecoderHPTable& table)
{
    using table_fill::Store;
    Store<Coeff, Plane, 3, F, 1>(table); Store<Coeff, Plane, 2, F, 1>(table);
    Store<Coeff, Plane, 1, F, 1>(table); Store<Coeff, Plane, 0, F, 1>(table);
    Store<Coeff, Plane, 3, F, 0>(table); Store<Coeff, Plane, 2, F, 0>(table);
    Store<Coeff, Plane, 1, F, 0>(table); Store<Coeff, Plane, 0, F, 0>(table);
}

} // namespace UMC
