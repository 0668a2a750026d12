#pragma once
// Context initialisation values (m, n) of CABAC by ctxIdx: one column for I slices and one per
// cabac_init_idc for P and B slices (ctxIdx 60..69 use the I column for every slice type).
#include <cstdint>

namespace UMC {

struct CabacInitValue {
    int8_t m;
    int8_t n;
};

constexpr int32_t kCabacContextCount = 460;

extern const CabacInitValue kCabacInitI[kCabacContextCount];
extern const CabacInitValue kCabacInitPB[3][kCabacContextCount];
// Whether the P/B column of a cabac_init_idc holds its values; slices of an unfilled column are refused.
bool CabacInitColumnFilled(int32_t cabacInitIdc);

} // namespace UMC
