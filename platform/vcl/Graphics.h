#pragma once
// The class library's colour: 0x00BBGGRR, or a negative system-colour code.
#include <cstdint>

using TColor = int32_t;
