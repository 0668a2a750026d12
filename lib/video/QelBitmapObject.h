#pragma once
// Drawing objects that paint straight into a 24-bit TQelBitmap: an outlined, filled or
// alpha-blended rectangle with optional handle marks, and a line of text. Everything is cut at
// the picture's edges.
#include <cstdint>
#include <memory>

#include "lib/video/QelBitmap.h"
#include "platform/gdi/Font.h"
#include "platform/gdi/MonoText.h"
#include "platform/vcl/AnsiString.h"

class TQelBitmapObject {
public:
    virtual ~TQelBitmapObject() = default;
    virtual void Draw(TQelBitmap* picture) = 0;

    // 0x00BBGGRR.
    void SetColor(int32_t value);

    int32_t color = 0;
    uint8_t red = 0, green = 0, blue = 0;
    // Percent: 0 paints the colour, 100 leaves the picture as it was.
    int32_t alpha = 0;
};

class TQelBitmapRectangle : public TQelBitmapObject {
public:
    void SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void Draw(TQelBitmap* picture) override;

    // All four edges are included.
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool filled = false;
    bool solidBorder = false;
    bool handles = false;

private:
    void SolidPixel(TQelBitmap* picture, int32_t x, int32_t y) const;
    void BlendedPixel(TQelBitmap* picture, int32_t x, int32_t y) const;
    void Outline(TQelBitmap* picture, int32_t l, int32_t t, int32_t r, int32_t b) const;
    void Fill(TQelBitmap* picture, int32_t l, int32_t t, int32_t r, int32_t b) const;
};

class TQelBitmapText : public TQelBitmapObject {
public:
    // The off-screen area a line is rendered into; text beyond it is cut.
    static constexpr int32_t AreaWidth = 1280;
    static constexpr int32_t AreaHeight = 50;

    TQelBitmapText();
    ~TQelBitmapText() override;

    void Draw(TQelBitmap* picture) override;
    void DrawText(int32_t x, int32_t y, const AnsiString& text, TQelBitmap* picture);

    std::unique_ptr<TFont> font;
    int32_t background = 0;   // 0x00BBGGRR behind the glyphs when not transparent
    bool transparent = true;
    AnsiString text;
    int32_t x = 0, y = 0;

private:
    std::unique_ptr<uint8_t[]> area;   // AreaWidth x AreaHeight, one byte a pixel
    TMonoText renderer;
    AnsiString loadedName;
    int32_t loadedHeight = 0;
    bool loaded = false;
};
