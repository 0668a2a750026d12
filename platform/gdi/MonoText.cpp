#include "platform/gdi/MonoText.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>

struct TMonoText::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Face()
    {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

TMonoText::TMonoText() = default;
TMonoText::~TMonoText() = default;

std::string TMonoText::FontFileFor(const AnsiString&)
{
    // The recorder's label faces (Tahoma, MS Sans Serif) have no free twin; DejaVu Sans is the
    // nearest sans-serif face Debian ships. LUMO_FONT_FILE may point elsewhere.
    if (const char* file = std::getenv("LUMO_FONT_FILE"); file && *file)
        return file;
    return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

bool TMonoText::SetFont(const AnsiString& name, int32_t height)
{
    auto next = std::make_unique<Face>();
    if (FT_Init_FreeType(&next->library) != 0)
        { face.reset(); return false; }
    if (FT_New_Face(next->library, FontFileFor(name).c_str(), 0, &next->face) != 0)
        { face.reset(); return false; }
    int32_t em = height < 0 ? -height : height;
    if (em == 0)
        em = 11;
    if (FT_Set_Pixel_Sizes(next->face, 0, static_cast<FT_UInt>(em)) != 0)
        { face.reset(); return false; }
    if (height > 0) {
        // A positive height is the cell height: shrink the em until the cell fits.
        while (em > 1) {
            const auto& m = next->face->size->metrics;
            if (((m.ascender - m.descender) >> 6) <= height)
                break;
            FT_Set_Pixel_Sizes(next->face, 0, static_cast<FT_UInt>(--em));
        }
    }
    face = std::move(next);
    return true;
}

TTextExtent TMonoText::Measure(const std::string& text)
{
    return Draw(text, nullptr, 0, 0, 0, 0);
}

TTextExtent TMonoText::Draw(const std::string& text, uint8_t* mask, int32_t maskWidth, int32_t maskHeight,
                            int32_t maskStride, uint8_t ink)
{
    TTextExtent extent;
    if (!face)
        return extent;
    FT_Face f = face->face;
    const int32_t ascent = static_cast<int32_t>(f->size->metrics.ascender >> 6);
    extent.height = static_cast<int32_t>((f->size->metrics.ascender - f->size->metrics.descender) >> 6);
    // With a mask, a glyph whose pen position lies this far past its right edge can light no pixel
    // in it: drawing (and measuring) stops there, so a line of any length costs at most a mask's worth.
    const int32_t reach = 2 * static_cast<int32_t>(f->size->metrics.x_ppem) + 2;
    int32_t pen = 0;
    for (unsigned char ch : text) {
        if (mask && pen > maskWidth + reach)
            break;
        // Text is 8-bit Latin-1, as the recorder's strings are.
        if (FT_Load_Char(f, ch, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0)
            continue;
        const FT_GlyphSlot g = f->glyph;
        if (mask && g->bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
            const int32_t left = pen + g->bitmap_left;
            const int32_t top = ascent - g->bitmap_top;
            for (unsigned row = 0; row < g->bitmap.rows; ++row) {
                const int32_t y = top + static_cast<int32_t>(row);
                if (y < 0 || y >= maskHeight)
                    continue;
                const unsigned char* bits = g->bitmap.buffer + static_cast<ptrdiff_t>(row) * g->bitmap.pitch;
                for (unsigned col = 0; col < g->bitmap.width; ++col) {
                    const int32_t x = left + static_cast<int32_t>(col);
                    if (x < 0 || x >= maskWidth)
                        continue;
                    if (bits[col >> 3] & (0x80 >> (col & 7)))
                        mask[static_cast<ptrdiff_t>(y) * maskStride + x] = ink;
                }
            }
        }
        pen += static_cast<int32_t>(g->advance.x >> 6);
    }
    extent.width = pen;
    return extent;
}
