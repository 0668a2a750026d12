#pragma once
// The look shared by the layer's widgets and dialogs.
#include <FL/Enumerations.H>

constexpr Fl_Font kFont = FL_HELVETICA;
constexpr Fl_Fontsize kFontSize = 11;
// Forms are laid out in design pixels of a 96 dpi screen with an 8 point font; our font is a
// little larger, so every design position and size is scaled by this factor on screen.
constexpr double kLayoutScale = 1.25;
inline int Scaled(int designPixels) { return static_cast<int>(designPixels * kLayoutScale + 0.5); }
constexpr Fl_Color kProgressColor = 0x06B02500;   // RGB in the top three bytes
