/*
 * Paints rectangles and lines of text into the rows of a picture, writing each pixel as blue,
 * green, red. A rectangle's Draw turns away unsuitable pictures once, then hands border, interior
 * and handle marks to helpers that end in SolidPixel or BlendedPixel, where the bounds are
 * checked. Text goes another way: it is rendered into a private one-byte mask, which decides what
 * picture pixels get the font or background colour. The font stays loaded between draws until its
 * name or height changes.
 */
#include "lib/video/QelBitmapObject.h"

#include <algorithm>
#include <cstring>

// The pixel helpers read red, green and blue, not color, so a new colour must come through here to
// show. 0x00FF8040 gives red 0x40, green 0x80, blue 0xFF.
void TQelBitmapObject::SetColor(int32_t value)
{
    color = value;
    red = static_cast<uint8_t>(value & 0xFF);
    green = static_cast<uint8_t>((value >> 8) & 0xFF);
    blue = static_cast<uint8_t>((value >> 16) & 0xFF);
}

// --- rectangle ---

void TQelBitmapRectangle::SetRect(int32_t l, int32_t t, int32_t r, int32_t b)
{
    left = l;
    top = t;
    right = r;
    bottom = b;
}

void TQelBitmapRectangle::SolidPixel(TQelBitmap* picture, int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= picture->width || y >= picture->height)
        return;
    uint8_t* p = picture->Row(y) + 3 * x;
    p[0] = blue;
    p[1] = green;
    p[2] = red;
}

void TQelBitmapRectangle::BlendedPixel(TQelBitmap* picture, int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= picture->width || y >= picture->height)
        return;
    uint8_t* p = picture->Row(y) + 3 * x;
    const uint8_t own[3] = {blue, green, red};
    for (int i = 0; i < 3; ++i) {
        const int32_t c = own[i];
        // The difference is signed and the division drops its remainder, so rounding leans towards
        // the own colour. Own 200 over 100 at alpha 25 gives 200 - 2500 / 100 = 175. Alpha must
        // lie in 0 to 100 for the result to stay within a byte.
        p[i] = static_cast<uint8_t>(c - (alpha * (c - static_cast<int32_t>(p[i]))) / 100);
    }
}

void TQelBitmapRectangle::Outline(TQelBitmap* picture, int32_t l, int32_t t, int32_t r, int32_t b) const
{
    // Keeps the loops within the picture, however large the rectangle. A right or bottom edge
    // beyond it is drawn on the last column or row; a negative left or top edge is dropped by the
    // pixel check.
    r = std::min(r, picture->width - 1);
    b = std::min(b, picture->height - 1);
    auto pixel = [&](int32_t x, int32_t y) {
        if (solidBorder)
            SolidPixel(picture, x, y);
        else
            BlendedPixel(picture, x, y);
    };
    for (int32_t x = std::max(l, 0); x <= r; ++x) {
        pixel(x, t);
        pixel(x, b);
    }
    for (int32_t y = std::max(t, 0); y <= b; ++y) {
        pixel(l, y);
        pixel(r, y);
    }
}

void TQelBitmapRectangle::Fill(TQelBitmap* picture, int32_t l, int32_t t, int32_t r, int32_t b) const
{
    r = std::min(r, picture->width - 1);
    b = std::min(b, picture->height - 1);
    for (int32_t y = std::max(t, 0); y <= b; ++y)
        for (int32_t x = std::max(l, 0); x <= r; ++x)
            BlendedPixel(picture, x, y);
}

void TQelBitmapRectangle::Draw(TQelBitmap* picture)
{
    if (!picture || picture->IsEmpty() || picture->eightBit)
        return;
    if (!filled) {
        Outline(picture, left, top, right, bottom);
    } else if (solidBorder) {
        Outline(picture, left, top, right, bottom);
        // Inset by one so that blending leaves the solid border alone. With left 10 and right 11
        // the span is 11 to 10, and nothing is filled.
        Fill(picture, left + 1, top + 1, right - 1, bottom - 1);
    } else {
        Fill(picture, left, top, right, bottom);
    }
    // Marks go on last, over border and fill: 5 x 5 squares in the full colour, whatever alpha is.
    if (handles) {
        const int32_t cx = (left + right) / 2;
        const int32_t cy = (top + bottom) / 2;
        const int32_t centres[8][2] = {{left, top},  {cx, top},     {right, top},  {left, cy},
                                       {right, cy},  {left, bottom}, {cx, bottom}, {right, bottom}};
        for (const auto& c : centres)
            for (int32_t y = c[1] - 2; y <= c[1] + 2; ++y)
                for (int32_t x = c[0] - 2; x <= c[0] + 2; ++x)
                    SolidPixel(picture, x, y);
    }
}

// --- text ---

TQelBitmapText::TQelBitmapText()
    : font(std::make_unique<TFont>()),
      area(new (std::nothrow) uint8_t[static_cast<size_t>(AreaWidth) * AreaHeight])
{
}

TQelBitmapText::~TQelBitmapText() = default;

void TQelBitmapText::DrawText(int32_t atX, int32_t atY, const AnsiString& line, TQelBitmap* picture)
{
    text = line;
    x = atX;
    y = atY;
    Draw(picture);
}

void TQelBitmapText::Draw(TQelBitmap* picture)
{
    if (!picture || picture->IsEmpty() || picture->eightBit || !area)
        return;
    // Negative positions move to the edge instead of cutting the text, and the corrected values
    // stay in the object.
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (y > picture->height || x > picture->width)
        return;
    // A failed load leaves loaded false, so the next draw tries again.
    if (!loaded || loadedName != font->Name || loadedHeight != font->Height) {
        loaded = renderer.SetFont(font->Name, font->Height);
        loadedName = font->Name;
        loadedHeight = font->Height;
    }
    if (!loaded)
        return;

    // Render into the off-screen area (0 = no glyph), then copy the cut-out into the picture.
    std::memset(area.get(), 0, static_cast<size_t>(AreaWidth) * AreaHeight);
    const TTextExtent extent = renderer.Draw(text, area.get(), AreaWidth, AreaHeight, AreaWidth, 1);
    // At x 600 in a picture 640 wide at most 40 columns are copied; at x equal to the width, none.
    const int32_t w = std::min({extent.width, AreaWidth, picture->width - x});
    const int32_t h = std::min({extent.height, AreaHeight, picture->height - y});
    const uint8_t ink[3] = {static_cast<uint8_t>((font->Color >> 16) & 0xFF),
                            static_cast<uint8_t>((font->Color >> 8) & 0xFF), static_cast<uint8_t>(font->Color & 0xFF)};
    const uint8_t back[3] = {static_cast<uint8_t>((background >> 16) & 0xFF),
                             static_cast<uint8_t>((background >> 8) & 0xFF), static_cast<uint8_t>(background & 0xFF)};
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* source = area.get() + static_cast<ptrdiff_t>(r) * AreaWidth;
        uint8_t* p = picture->Row(y + r) + 3 * x;
        for (int32_t c = 0; c < w; ++c, p += 3) {
            const uint8_t* colour = source[c] ? ink : (transparent ? nullptr : back);
            if (colour) {
                p[0] = colour[0];
                p[1] = colour[1];
                p[2] = colour[2];
            }
        }
    }
}
