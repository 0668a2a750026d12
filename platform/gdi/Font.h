#pragma once
// A font description as the class library keeps it: face name, height and colour.
#include <cstdint>

#include "platform/vcl/AnsiString.h"

class TFont {
public:
    // Height in pixels; negative: the character (em) height, positive: the cell height.
    int32_t Height = -11;
    AnsiString Name = "Tahoma";
    int32_t Color = 0;   // 0x00BBGGRR

    // Point size at the screen's 96 pixels per inch, rounded as the class library does.
    void SetSize(int32_t points) { Height = -((points * 96 + 36) / 72); }
    int32_t Size() const { return (-Height * 72 + 48) / 96; }
};
