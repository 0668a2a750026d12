#pragma once
// Constant tables of the deblocking filter: alpha' by indexA, beta' by indexB, and tC0' by
// indexA and bS (the bS 4 column repeats bS 3; the strong filter does not use it).
#include <cstdint>

namespace UMC {

extern const uint8_t AlphaTable[52];
extern const uint8_t BetaTable[52];
extern const uint8_t ClipTable[52][5];

} // namespace UMC
