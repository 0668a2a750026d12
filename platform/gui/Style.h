#pragma once
// The look shared by the layer's widgets and dialogs.
#include <FL/Enumerations.H>

constexpr Fl_Font kFont = FL_HELVETICA;
constexpr Fl_Fontsize kFontSize = 12;
constexpr Fl_Color kProgressColor = 0x06B02500;   // RGB in the top three bytes
