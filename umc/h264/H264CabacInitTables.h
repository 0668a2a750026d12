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

} // namespace UMC
