#pragma once
// Off-screen text drawing without anti-aliasing, on FreeType: every pixel of a glyph is
// either lit or not. Face names are matched to the sans-serif face the system ships
// (DejaVu Sans); the height follows the font rule of TFont (negative: em height in pixels).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/vcl/AnsiString.h"

struct TTextExtent {
    int32_t width = 0;
    int32_t height = 0;
};

class TMonoText {
public:
    TMonoText();
    ~TMonoText();
    TMonoText(const TMonoText&) = delete;
    TMonoText& operator=(const TMonoText&) = delete;

    // False when no face could be loaded; drawing then yields an empty extent.
    bool SetFont(const AnsiString& name, int32_t height);
    // The advance width of the line and the cell height (ascent + descent).
    TTextExtent Measure(const std::string& text);
    // Draws the line with the cell's top at row 0 and the first pen position at column 0 into a
    // mask of one byte per pixel, setting lit pixels to `ink` (other bytes are untouched).
    // Glyph parts outside the mask are cut. Returns Measure(text), except that a line running far
    // past the mask's right edge is measured only until then (its width is then above maskWidth).
    TTextExtent Draw(const std::string& text, uint8_t* mask, int32_t maskWidth, int32_t maskHeight,
                     int32_t maskStride, uint8_t ink);

    // The font file a face name resolves to.
    static std::string FontFileFor(const AnsiString& name);

private:
    struct Face;
    std::unique_ptr<Face> face;
};
