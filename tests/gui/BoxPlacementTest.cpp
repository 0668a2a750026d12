// Where a message box opens: centred on the screen, or beside the boxes open already, never on
// one of them or off the screen. The screen here is 1024x768, as the window tests' is.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gui/BoxPlacement.h"

namespace {

const TBoxArea kScreen { 0, 0, 1024, 768 };

bool Overlap(const TBoxArea& a, const TBoxArea& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

struct PlacementCase {
    const char* name;
    int width, height;
    std::vector<TBoxArea> open;
    int x, y;   // where the box goes
};

class BoxPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(BoxPlacementTest, GoesWhereNoOpenBoxIs)
{
    const PlacementCase& c = GetParam();
    const TBoxArea box = PlaceBox(kScreen, c.width, c.height, c.open);
    EXPECT_EQ(box.x, c.x);
    EXPECT_EQ(box.y, c.y);
    EXPECT_EQ(box.width, c.width);
    EXPECT_EQ(box.height, c.height);
    EXPECT_GE(box.x, 0);
    EXPECT_GE(box.y, 0);
    if (c.width <= kScreen.width && c.height <= kScreen.height) {
        EXPECT_LE(box.x + box.width, kScreen.width);
        EXPECT_LE(box.y + box.height, kScreen.height);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, BoxPlacementTest,
    ::testing::Values(
        PlacementCase { "alone_centred", 200, 100, {}, 412, 334 },
        PlacementCase { "wider_than_the_screen_at_its_left", 1100, 100, {}, 0, 334 },
        PlacementCase { "open_elsewhere_centred", 200, 100, { { 0, 0, 300, 80 } }, 412, 334 },
        // The run's end over the "you can not close" box: below it, a title bar's room apart.
        PlacementCase { "below_the_centred_box", 200, 100, { { 312, 334, 400, 100 } }, 412, 466 },
        // No room below: above.
        PlacementCase { "above_a_low_box", 200, 100, { { 312, 300, 400, 460 } }, 412, 168 },
        // A box as tall as the screen leaves only its sides.
        PlacementCase { "beside_a_tall_box", 200, 100, { { 312, 0, 400, 768 } }, 744, 334 },
        // Two open: beside the later one, clear of both.
        PlacementCase { "beside_the_later_of_two", 200, 100, { { 312, 334, 400, 100 }, { 412, 466, 200, 100 } },
                        412, 598 },
        // Nowhere free: down and right of the last, on the screen.
        PlacementCase { "no_room_anywhere", 200, 100, { { 0, 0, 1024, 768 } }, 32, 32 }),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

// However many boxes pile up in the middle, each new one covers none of them while there is room.
TEST(BoxPlacement, BoxesOpenOneAfterAnotherCoverNone)
{
    std::vector<TBoxArea> open;
    for (int k = 0; k < 4; ++k) {
        const TBoxArea box = PlaceBox(kScreen, 300, 90, open);
        for (const TBoxArea& o : open)
            EXPECT_FALSE(Overlap(box, o)) << "box " << k;
        open.push_back(box);
    }
}

} // namespace
