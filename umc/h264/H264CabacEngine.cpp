// The CABAC arithmetic decoder on the bit reader: starting and finishing the engine, and
// context initialisation from (m, n) pairs.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "umc/h264/H264Bitstream.h"
#include "umc/h264/H264CabacInitTables.h"

namespace UMC {

void H264Bitstream::StartArithmeticDecoding()
{
    AlignPointerRight();
    const uint32_t pos = static_cast<uint32_t>((current - start) * 4 + (31 - offset) / 8);
    cabac.Start(start, pos, static_cast<uint32_t>((limit - start) * 4));
}

void H264Bitstream::FinishArithmeticDecoding()
{
    // The engine has read ahead: the reader goes back to the first bit it has not taken.
    const uint32_t taken = cabac.BitsTaken();
    const uint32_t* word = start + taken / 32;
    if (word < limit) {
        current = word;
        offset = 31 - static_cast<int32_t>(taken % 32);
    } else {
        current = limit;
        offset = 31;
    }
    AlignPointerRight();
}

uint8_t H264Bitstream::ComputeContextState(int32_t m, int32_t n, int32_t sliceQp)
{
    const int32_t qp = std::clamp(sliceQp, 0, 51);
    const int32_t pre = std::clamp(((m * qp) >> 4) + n, 1, 126);
    return pre <= 63 ? static_cast<uint8_t>((63 - pre) << 1) : static_cast<uint8_t>(((pre - 64) << 1) | 1);
}

namespace {

// The initial states of every context for each kind of slice (I; P and B with cabac_init_idc 0
// to 2) at a slice QP, worked out when first asked for: a slice's set-up is then a copy. Pictures
// cut into a slice per macroblock set up thousands of slices each. A stream uses a few of the 208
// rows: the table's pages (213 KB) are touched only where a row is built.
struct InitialContextTables {
    uint8_t states[4][52][kCabacContextCount];
    std::once_flag built[4][52];
};

void BuildInitialStates(uint8_t* states, int32_t kind, int32_t qp)
{
    for (int32_t ctx = 0; ctx < kCabacContextCount; ++ctx) {
        const CabacInitValue& v = (kind == 0 || (ctx >= 60 && ctx <= 69)) ? kCabacInitI[ctx] : kCabacInitPB[kind - 1][ctx];
        states[ctx] = H264Bitstream::ComputeContextState(v.m, v.n, qp);
    }
    if (kind == 0)
        states[276] = 126; // end_of_slice_flag: pStateIdx 63, valMPS 0
}

// kind: 0 for I slices, 1 + cabac_init_idc for P and B slices.
const uint8_t* InitialStates(int32_t kind, int32_t qp)
{
    static InitialContextTables tables; // constant-initialised: no pages until a row is built
    std::call_once(tables.built[kind][qp], [kind, qp] { BuildInitialStates(tables.states[kind][qp], kind, qp); });
    return tables.states[kind][qp];
}

} // namespace

void H264Bitstream::InitializeContextsISlice(int32_t sliceQp)
{
    // Contexts 11 to 59 serve P and B slices only and are left as they are.
    const uint8_t* states = InitialStates(0, std::clamp(sliceQp, 0, 51));
    std::memcpy(contexts, states, 11);
    std::memcpy(contexts + 60, states + 60, kCabacContextCount - 60);
}

void H264Bitstream::InitializeContextsPBSlice(int32_t sliceQp, int32_t cabacInitIdc)
{
    // Contexts 0 to 10 serve I slices only, and end_of_slice_flag (276) is fixed.
    const uint8_t* states = InitialStates(1 + std::clamp(cabacInitIdc, 0, 2), std::clamp(sliceQp, 0, 51));
    std::memcpy(contexts + 11, states + 11, 276 - 11);
    std::memcpy(contexts + 277, states + 277, kCabacContextCount - 277);
}

} // namespace UMC
