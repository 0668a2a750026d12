// Drawing objects and the face and object overlays, checked pixel by pixel.
#include <gtest/gtest.h>

#include <set>

#include "lib/video/MivexData.h"
#include "lib/video/QelBitmapObject.h"
#include "lib/video/QuorvinData.h"

namespace {

struct Px {
    uint8_t b, g, r;
    bool operator==(const Px&) const = default;
    bool operator<(const Px& o) const { return std::tie(b, g, r) < std::tie(o.b, o.g, o.r); }
};
Px At(const TQelBitmap& p, int x, int y)
{
    const uint8_t* q = p.Row(y) + 3 * x;
    return {q[0], q[1], q[2]};
}
void FillWith(TQelBitmap& p, uint8_t v)
{
    std::fill(p.pixels, p.pixels + p.allocated, v);
}
TQelBitmap* Picture(int w, int h, uint8_t v)
{
    auto* p = new TQelBitmap(true);
    EXPECT_TRUE(p->SetSize(w, h, false));
    FillWith(*p, v);
    return p;
}
// Counts pixels differing from the fill value.
int Changed(const TQelBitmap& p, uint8_t v)
{
    int n = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            n += !(At(p, x, y) == Px {v, v, v});
    return n;
}
constexpr Px Orange {0x00, 0xA9, 0xFF};   // the records' colour 0x00A9FF as B, G, R

// --- rectangle ---

TEST(QelBitmapRectangle, BlendingFollowsAlpha)
{
    struct Case {
        int alpha;
        int colour;
        uint8_t before;
        Px after;
    } cases[] = {{50, 0, 201, {100, 100, 100}},   // black at 50 % halves, rounding down
                 {0, 0x0000FF, 201, {0, 0, 255}},   // alpha 0 paints the colour
                 {100, 0x123456, 201, {201, 201, 201}},
                 {25, 0xFFFFFF, 100, {217, 217, 217}}};   // 255 - trunc(25 x 155 / 100)
    for (const Case& c : cases) {
        std::unique_ptr<TQelBitmap> p(Picture(8, 8, c.before));
        TQelBitmapRectangle r;
        r.filled = true;
        r.alpha = c.alpha;
        r.SetColor(c.colour);
        r.SetRect(2, 2, 5, 5);
        r.Draw(p.get());
        EXPECT_EQ(At(*p, 2, 2), c.after) << c.alpha;
        EXPECT_EQ(At(*p, 5, 5), c.after) << c.alpha;
        EXPECT_EQ(At(*p, 1, 2), (Px {c.before, c.before, c.before}));
        EXPECT_EQ(At(*p, 6, 5), (Px {c.before, c.before, c.before}));
    }
}

TEST(QelBitmapRectangle, OutlineAndHandlesAreClippedAtEveryEdge)
{
    // Width 5 has 1 byte of row padding; the neighbouring row must never be touched.
    std::unique_ptr<TQelBitmap> p(Picture(5, 6, 50));
    TQelBitmapRectangle r;
    r.solidBorder = true;
    r.handles = true;
    r.SetColor(0x0000FF);
    r.SetRect(-3, 1, 9, 4);   // left beyond 0, right beyond the last column
    r.Draw(p.get());
    const Px red {0, 0, 255};
    // The right edge is drawn on the last column; the top and bottom rows from column 0.
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(At(*p, x, 1), red) << x;
        EXPECT_EQ(At(*p, x, 4), red) << x;
    }
    EXPECT_EQ(At(*p, 4, 2), red);
    // Handles at (-3, *) are off the picture; the one at (3, 1) = ((left + right) / 2, top) covers
    // columns 1..5 (cut at 4) and rows -1..3 (cut at 0). Row 5 is only reached by bottom handles.
    EXPECT_EQ(At(*p, 1, 0), red);
    EXPECT_EQ(At(*p, 0, 0), (Px {50, 50, 50}));
    EXPECT_EQ(At(*p, 0, 5), (Px {50, 50, 50}));
    // A left edge at -3 must not wrap into the end of the previous row.
    std::unique_ptr<TQelBitmap> q(Picture(5, 6, 50));
    TQelBitmapRectangle wrap;
    wrap.solidBorder = true;
    wrap.SetColor(0x0000FF);
    wrap.SetRect(-3, 2, 2, 4);
    wrap.Draw(q.get());
    for (int y = 0; y < 6; ++y)
        EXPECT_EQ(At(*q, 4, y), (Px {50, 50, 50})) << y;
    // Nothing at all on an empty picture.
    TQelBitmap empty(true);
    wrap.Draw(&empty);
}

// --- text ---

TEST(QelBitmapText, GlyphsAreNotAntiAliasedAndFollowTheColours)
{
    std::unique_ptr<TQelBitmap> p(Picture(120, 30, 77));
    TQelBitmapText text;
    text.font->SetSize(8);
    text.font->Color = 0xC0C0C0;
    text.DrawText(3, 4, "Confidence: 85%", p.get());
    std::set<Px> colours;
    int lit = 0;
    for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x) {
            colours.insert(At(*p, x, y));
            lit += At(*p, x, y) == (Px {0xC0, 0xC0, 0xC0});
        }
    EXPECT_EQ(colours, (std::set<Px> {{77, 77, 77}, {0xC0, 0xC0, 0xC0}}));
    EXPECT_GT(lit, 30);
    // Nothing left of x or above y.
    for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(At(*p, x, y), (Px {77, 77, 77}));
    for (int x = 0; x < p->width; ++x)
        EXPECT_EQ(At(*p, x, 3), (Px {77, 77, 77}));
}

TEST(QelBitmapText, OpaqueTextPaintsTheMeasuredExtent)
{
    std::unique_ptr<TQelBitmap> p(Picture(200, 40, 77));
    TQelBitmapText text;
    text.font->SetSize(8);
    text.font->Color = 0xFFFFFF;
    text.background = 0x000000;
    text.transparent = false;
    text.DrawText(10, 5, "Name: A", p.get());
    TMonoText measure;
    ASSERT_TRUE(measure.SetFont("Tahoma", -11));
    const TTextExtent e = measure.Measure("Name: A");
    ASSERT_GT(e.width, 20);
    ASSERT_GT(e.height, 8);
    for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x) {
            const bool inside = x >= 10 && x < 10 + e.width && y >= 5 && y < 5 + e.height;
            const Px px = At(*p, x, y);
            if (inside)
                EXPECT_TRUE(px == (Px {0, 0, 0}) || px == (Px {255, 255, 255})) << x << "," << y;
            else
                EXPECT_EQ(px, (Px {77, 77, 77})) << x << "," << y;
        }
}

TEST(QelBitmapText, TextIsCutAtThePictureEdges)
{
    std::unique_ptr<TQelBitmap> p(Picture(40, 12, 9));
    TQelBitmapText text;
    text.transparent = false;
    text.DrawText(40, 0, "Recognize: 99%", p.get());   // at the right edge: copies nothing
    EXPECT_EQ(Changed(*p, 9), 0);
    text.DrawText(-20, 6, "Recognize: 99%", p.get());   // negative x starts at 0, cut at the bottom
    EXPECT_GT(Changed(*p, 9), 0);
    text.DrawText(0, 13, "x", p.get());   // below the picture
}

TEST(QelBitmapText, LineFarLongerThanTheAreaIsRenderedOnlyAsFarAsItShows)
{
    // A hostile record may carry a name of megabytes: only what can reach the area is rendered,
    // and the pixels are those of the line's visible start.
    TMonoText mono;
    ASSERT_TRUE(mono.SetFont("Tahoma", -11));
    std::vector<uint8_t> longMask(64 * 20), shortMask(64 * 20);
    const TTextExtent drawn = mono.Draw(std::string(100000, 'W'), longMask.data(), 64, 20, 64, 1);
    mono.Draw(std::string(20, 'W'), shortMask.data(), 64, 20, 64, 1);
    EXPECT_GT(drawn.width, 64);
    EXPECT_LT(drawn.width, 1000);
    EXPECT_EQ(longMask, shortMask);

    std::unique_ptr<TQelBitmap> a(Picture(300, 20, 9)), b(Picture(300, 20, 9));
    TQelBitmapText text;
    text.transparent = false;
    text.DrawText(2, 1, std::string(1 << 20, 'M').c_str(), a.get());
    text.DrawText(2, 1, std::string(60, 'M').c_str(), b.get());
    EXPECT_EQ(std::vector<uint8_t>(a->pixels, a->pixels + a->stride * a->height),
              std::vector<uint8_t>(b->pixels, b->pixels + b->stride * b->height));
}

// --- face overlay ---

TEST(MivexData, ParsesScoresPointsAndName)
{
    TMivexData face;
    const auto record = TMivexData::Compose(85, 0, {{0.5f, 0.5f}}, {1, 2, 3}, 7, 8, "A");
    ASSERT_TRUE(face.Load(record.data(), static_cast<int32_t>(record.size())));
    EXPECT_FLOAT_EQ(face.confidence, 0.85f);
    EXPECT_FLOAT_EQ(face.recognition, 0.0f);
    ASSERT_EQ(face.points->Count, 1);
    EXPECT_FLOAT_EQ(face.points->Get(0)->x, 0.5f);
    EXPECT_EQ(face.image, (std::vector<uint8_t> {1, 2, 3}));
    EXPECT_EQ(face.value1, 7);
    EXPECT_EQ(face.value2, 8);
    EXPECT_EQ(face.name, "A");
    EXPECT_EQ(face.Size(), static_cast<int64_t>(record.size()));

    std::unique_ptr<TQelBitmap> p(Picture(704, 576, 128));
    face.Draw(p.get(), 704, TRect(0, 0, 704, 576), 576, 0, 0);
    ASSERT_NE(face.Lines(), nullptr);
    ASSERT_EQ(face.Lines()->Count(), 2);
    EXPECT_EQ((*face.Lines())[0], "Confidence: 85%");
    EXPECT_EQ((*face.Lines())[1], "Name: A");
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            EXPECT_EQ(At(*p, 352 + dx, 288 + dy), Orange);
}

TEST(MivexData, NameLengthZeroLeavesTheNameEmpty)
{
    auto record = TMivexData::Compose(10, 20, {}, {}, 0, 0, "");
    record.insert(record.end(), {'B', 'o', 'b', 0});
    TMivexData face;
    EXPECT_TRUE(face.Load(record.data(), static_cast<int32_t>(record.size())));
    EXPECT_TRUE(face.name.empty());
}

TEST(MivexData, TruncatedRecordsMakeNoPointAndReadNothingBeyond)
{
    const auto whole = TMivexData::Compose(50, 60, {{0.1f, 0.2f}, {0.3f, 0.4f}}, {9, 9, 9, 9}, 1, 2, "Someone");
    TMivexData face;
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        // A copy of exactly `cut` bytes, so a read beyond it is caught by the sanitizer build.
        std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut));
        EXPECT_FALSE(face.Load(part.data(), static_cast<int32_t>(part.size()))) << cut;
        if (cut < 12 + 16) {
            EXPECT_EQ(face.points->Count, 0) << cut;
        }
    }
    // A point count far beyond the bytes.
    auto lying = whole;
    lying[8] = 0xFF;
    lying[9] = 0xFF;
    lying[10] = 0xFF;
    lying[11] = 0x0F;
    EXPECT_FALSE(face.Load(lying.data(), static_cast<int32_t>(lying.size())));
    EXPECT_EQ(face.points->Count, 0);
    // A name without its zero byte.
    auto open = whole;
    open.pop_back();
    EXPECT_FALSE(face.Load(open.data(), static_cast<int32_t>(open.size())));
    EXPECT_TRUE(face.name.empty());
}

TEST(MivexData, CircleLabelAndTheirPlacement)
{
    // Points spanning rows 192..320 and columns 256..320 (exact binary fractions of 512):
    // centre (288, 256), radius 64 x 1.75 = 112.
    TMivexData face;
    const auto record = TMivexData::Compose(
        90, 75, {{0.625f, 0.375f}, {0.625f, 0.625f}, {0.5f, 0.5f}}, {}, 0, 0, "Ann");
    ASSERT_TRUE(face.Load(record.data(), static_cast<int32_t>(record.size())));
    std::unique_ptr<TQelBitmap> p(Picture(512, 512, 200));
    face.Draw(p.get(), 512, TRect(0, 0, 512, 512), 512, 0, 0);
    const int cx = (320 + 256) / 2, cy = 256, r = 64 * 175 / 100;
    for (auto [x, y] : {std::pair {cx + r, cy}, std::pair {cx - r, cy}, std::pair {cx, cy - r}, std::pair {cx, cy + r}})
        EXPECT_EQ(At(*p, x, y), Orange) << x << "," << y;
    EXPECT_EQ(face.Lines()->Count(), 3);
    // The label box below the circle: left x - 3 with x = cx - r - 10, top cy + r + 10, darkened by half.
    const int lx = cx - r - 10, ly = cy + r + 10;
    EXPECT_EQ(At(*p, lx - 3, ly), (Px {100, 100, 100}));
    EXPECT_EQ(At(*p, lx + 100, ly + 3 * 11 + 3), (Px {100, 100, 100}));
    EXPECT_EQ(At(*p, lx - 4, ly), (Px {200, 200, 200}));
    EXPECT_EQ(At(*p, lx + 101, ly), (Px {200, 200, 200}));

    // Near the bottom the label goes above the circle; near the top-left corner it is cut.
    std::unique_ptr<TQelBitmap> q(Picture(704, 576, 200));
    const auto low = TMivexData::Compose(90, 0, {{0.02f, 0.97f}, {0.02f, 0.99f}}, {}, 0, 0, "");
    ASSERT_TRUE(face.Load(low.data(), static_cast<int32_t>(low.size())));
    face.Draw(q.get(), 704, TRect(0, 0, 704, 576), 576, 0, 0);
    const int qy1 = static_cast<int>(576 * 0.97f), qy2 = static_cast<int>(576 * 0.99f);
    const int qr = ((qy2 - qy1) / 2) * 175 / 100, qcy = (qy1 + qy2) / 2;
    const int top = std::max(qcy - qr - 2 * 11, 0);
    EXPECT_EQ(At(*q, 0, top), (Px {100, 100, 100}));
    EXPECT_EQ(At(*q, 0, top - 1), (Px {200, 200, 200}));
}

TEST(MivexData, EdgeDotsClampRadiusZeroAndZeroView)
{
    TMivexData face;
    // Two points on one row: radius 0 draws the centre only.
    const auto flat = TMivexData::Compose(0, 0, {{0.25f, 0.5f}, {0.75f, 0.5f}}, {}, 0, 0, "");
    ASSERT_TRUE(face.Load(flat.data(), static_cast<int32_t>(flat.size())));
    std::unique_ptr<TQelBitmap> p(Picture(100, 100, 0));
    face.Draw(p.get(), 100, TRect(0, 0, 100, 100), 100, 0, 0);
    EXPECT_EQ(Changed(*p, 0), 9 + 9 + 1);
    EXPECT_EQ(At(*p, 50, 50), Orange);

    // A point at the corner: the dot is clamped onto the edge pixels.
    const auto corner = TMivexData::Compose(0, 0, {{1.0f, 1.0f}}, {}, 0, 0, "");
    ASSERT_TRUE(face.Load(corner.data(), static_cast<int32_t>(corner.size())));
    std::unique_ptr<TQelBitmap> q(Picture(100, 100, 0));
    face.Draw(q.get(), 100, TRect(0, 0, 100, 100), 100, 0, 0);
    // Column and row 100 are just outside: all nine dot pixels land on the corner pixel.
    EXPECT_EQ(At(*q, 99, 99), Orange);
    EXPECT_EQ(Changed(*q, 0), 1);

    // A view of width 0 counts as 1 (the point lands far off and is clamped to the edge).
    std::unique_ptr<TQelBitmap> z(Picture(100, 100, 0));
    const auto mid = TMivexData::Compose(0, 0, {{0.5f, 0.5f}}, {}, 0, 0, "");
    ASSERT_TRUE(face.Load(mid.data(), static_cast<int32_t>(mid.size())));
    face.Draw(z.get(), 100, TRect(0, 0, 0, 100), 100, 0, 0);
    EXPECT_EQ(At(*z, 99, 50), Orange);
}

// --- object overlay ---

TEST(QuorvinData, LoadTakesAtMost25WholeTargets)
{
    struct Case {
        int32_t stated;
        int present;
        int count;
        size_t recordSize;
    } cases[] = {{40, 40, 25, 704}, {0, 0, 0, 4}, {-3, 2, 0, 4}, {3, 3, 3, 88}, {5, 2, 2, 60}};
    for (const Case& c : cases) {
        std::vector<TQuorvinData::Box> boxes(static_cast<size_t>(c.present), {0.1f, 0.1f, 0.2f, 0.2f, 7, 1, 2});
        auto record = TQuorvinData::Compose(boxes, c.stated);
        record.push_back(0xEE);   // a partial target after the whole ones is never read
        TQuorvinData objects;
        objects.Load(record.data(), static_cast<int32_t>(record.size()));
        EXPECT_EQ(objects.count, c.count) << c.stated;
        EXPECT_EQ(objects.targets->Count, c.count);
        EXPECT_EQ(objects.record.size(), c.recordSize) << c.stated;
    }
    TQuorvinData objects;
    EXPECT_FALSE(objects.Load(nullptr, 0));
    const uint8_t two[2] = {1, 0};
    EXPECT_FALSE(objects.Load(two, 2));
    EXPECT_EQ(objects.count, 0);
}

TEST(QuorvinData, TargetStyles)
{
    EXPECT_EQ(TQuorvinTarget::StyleOf(1), 3);
    EXPECT_EQ(TQuorvinTarget::StyleOf(2), 4);
    EXPECT_EQ(TQuorvinTarget::StyleOf(4), 1);
    EXPECT_EQ(TQuorvinTarget::StyleOf(7), 2);
    EXPECT_EQ(TQuorvinTarget::StyleOf(99), 1);
}

TEST(QuorvinData, BoxesAreOutlinedAndTurnWithThePicture)
{
    struct Case {
        TQuorvinData::Box box;
        int rotation;
        int x1, y1, x2, y2;   // expected outline; (x2, y2) stays unpainted
    } cases[] = {
        {{0.25f, 0.25f, 0.5f, 0.5f, 1, 0, 0}, 0, 100, 100, 300, 300},
        {{0.25f, 0.25f, 0.5f, 0.5f, 1, 0, 0}, 90, 100, 100, 300, 300},
        {{0.0f, 0.0f, 0.5f, 0.25f, 1, 0, 0}, 90, 0, 200, 100, 399},     // bottom 1.0 lands on the last row
        {{0.0f, 0.0f, 0.5f, 0.25f, 1, 0, 0}, 180, 200, 300, 399, 399},
        {{0.0f, 0.0f, 0.5f, 0.25f, 1, 0, 0}, 270, 300, 0, 399, 200},
        {{0.75f, 0.5f, 0.5f, 0.25f, 1, 0, 0}, 0, 300, 200, 399, 300},   // beyond the right edge
    };
    for (const Case& c : cases) {
        const auto record = TQuorvinData::Compose({c.box});
        TQuorvinData objects;
        ASSERT_TRUE(objects.Load(record.data(), static_cast<int32_t>(record.size())));
        std::unique_ptr<TQelBitmap> p(Picture(400, 400, 0));
        objects.Draw(p.get(), 400, TRect(0, 0, 400, 400), 400, c.rotation, 0);
        const std::string what = "rotation " + std::to_string(c.rotation) + " box at " + std::to_string(c.x1);
        for (int x = c.x1; x < c.x2; ++x) {
            EXPECT_EQ(At(*p, x, c.y1), Orange) << what;
            EXPECT_EQ(At(*p, x, c.y2), Orange) << what;
        }
        for (int y = c.y1; y < c.y2; ++y) {
            EXPECT_EQ(At(*p, c.x1, y), Orange) << what;
            EXPECT_EQ(At(*p, c.x2, y), Orange) << what;
        }
        EXPECT_EQ(At(*p, c.x2, c.y2), (Px {0, 0, 0})) << what;
        EXPECT_EQ(Changed(*p, 0), 2 * (c.x2 - c.x1) + 2 * (c.y2 - c.y1) - 1) << what;   // (x1, y1) is shared
    }
}

TEST(QuorvinData, NothingIsDrawnForEmptyBoxesZeroViewsOrOddRotations)
{
    const auto record = TQuorvinData::Compose({{0.1f, 0.1f, 0.0f, 0.5f, 1, 0, 0},    // width 0
                                               {0.1f, 0.1f, 0.3f, 0.3f, 1, 0, 0},
                                               {1.5f, 0.1f, 0.3f, 0.3f, 1, 0, 0}});  // outside (stored as 1.0)
    TQuorvinData objects;
    ASSERT_TRUE(objects.Load(record.data(), static_cast<int32_t>(record.size())));
    std::unique_ptr<TQelBitmap> p(Picture(100, 100, 0));
    objects.Draw(p.get(), 100, TRect(0, 0, 0, 100), 100, 0, 0);
    objects.Draw(p.get(), 100, TRect(0, 0, 100, 0), 100, 0, 0);
    objects.Draw(p.get(), 100, TRect(0, 0, 100, 100), 100, 45, 0);
    EXPECT_EQ(Changed(*p, 0), 0);
    objects.Draw(p.get(), 100, TRect(0, 0, 100, 100), 100, 0, 0);
    EXPECT_EQ(Changed(*p, 0), 2 * 30 + 2 * 30 - 1);
}

}  // namespace
