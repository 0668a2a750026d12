#include "tests/references/FieldPictureStreams.h"

#include <algorithm>

#include "tests/mpeg2/Mpeg2Writer.h"

namespace refs {

namespace {

constexpr int kWidth = 64, kHeight = 64;   // 4 x 4 macroblocks, two rows in a field

// A flat block's value for frame `d` (display order), `part` (0 top field, 1 bottom field, 2 a
// frame picture), macroblock row r and column c: neighbouring frames lie far apart.
int Luma(int d, int part, int r, int c, int block) { return 16 + (d * 47 + part * 90 + r * 31 + c * 11 + block * 5) % 220; }
int Cb(int d, int part, int r, int c) { return 16 + (d * 29 + part * 70 + r * 13 + c * 7) % 224; }
int Cr(int d, int part, int r, int c) { return 16 + (d * 53 + part * 40 + r * 9 + c * 17 + 100) % 224; }

void Picture(mpeg2_test::Mpeg2Writer& m, int d, int type, int structure)
{
    m.PictureHeader({type, structure, 1, 0, d});
    const int part = structure == 3 ? 2 : structure - 1;
    const int rows = structure == 3 ? kHeight / 16 : kHeight / 32;
    for (int r = 0; r < rows; ++r) {
        m.SliceStart(r);
        for (int c = 0; c < kWidth / 16; ++c) {
            const int v[6] = {Luma(d, part, r, c, 0), Luma(d, part, r, c, 1), Luma(d, part, r, c, 2),
                              Luma(d, part, r, c, 3), Cb(d, part, r, c),      Cr(d, part, r, c)};
            m.IntraMacroblock(v);
        }
        m.SliceEnd();
    }
}

} // namespace

std::vector<uint8_t> FieldPictureStream(int frames, int b, FieldLayout layout)
{
    // Coding order: each anchor, then the B pictures shown before it.
    std::vector<std::pair<int, int>> coded;   // display place, type
    int anchor = 0;
    coded.push_back({0, 1});
    while (anchor < frames - 1) {
        const int next = std::min(anchor + b + 1, frames - 1);
        coded.push_back({next, 2});
        for (int d = anchor + 1; d < next; ++d)
            coded.push_back({d, 3});
        anchor = next;
    }
    mpeg2_test::Mpeg2Writer m(kWidth, kHeight);
    m.SequenceHeader();
    for (size_t k = 0; k < coded.size(); ++k) {
        const auto [d, type] = coded[k];
        if (layout == FieldLayout::Fields) {
            Picture(m, d, type, 1);
            Picture(m, d, type == 1 ? 2 : type, 2);   // an I frame's second field is a P field
        } else if (k % 2 == 0) {
            Picture(m, d, type, 2);
            Picture(m, d, type == 1 ? 2 : type, 1);
        } else {
            Picture(m, d, type, 3);
        }
    }
    return m.Finish();
}

} // namespace refs
