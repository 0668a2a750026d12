#pragma once
// Context initialisation values (m, n) of CABAC by ctxIdx: one column for I slices and one per
// cabac_init_idc for P and B slices (ctxIdx 60..69 use the I column for every slice type).
#include <array>
#include <cstdint>

namespace UMC {

struct CabacInitValue {
    int8_t m;
    int8_t n;
};

// 0..459 serve every chroma format; 460..1023 are the Cb and Cr blocks of 4:4:4 coded like luma.
constexpr int32_t kCabacContextCount = 1024;

using CabacInitColumn = std::array<CabacInitValue, kCabacContextCount>;
extern const CabacInitColumn kCabacInitI;
extern const std::array<CabacInitColumn, 3> kCabacInitPB;
// Whether the P/B column of a cabac_init_idc holds every value a slice may use (transform8x8: the
// picture parameter set allows the 8x8 transform); slices that would need missing values are refused.
bool CabacInitColumnFilled(int32_t cabacInitIdc, bool transform8x8);

} // namespace UMC
