/*
 * Tries places for a new box in order and takes the first free one: the centre, then the four
 * sides of each open box, newest first. If none is free, it steps down and right from the last
 * box, and there overlap is accepted. Positions are pulled onto the screen before they are tested.
 */
#include "platform/gui/BoxPlacement.h"

#include <algorithm>

namespace {

// Room between two boxes, enough for a window manager's title bar.
constexpr int kGap = 32;

// Strict comparisons: boxes that only share an edge do not overlap.
bool Overlap(const TBoxArea& a, const TBoxArea& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool OnScreen(const TBoxArea& box, const TBoxArea& screen)
{
    return box.x >= screen.x && box.y >= screen.y && box.x + box.width <= screen.x + screen.width &&
           box.y + box.height <= screen.y + screen.height;
}

// Moved onto the screen as far as it fits, its top left corner first.
TBoxArea OntoScreen(TBoxArea box, const TBoxArea& screen)
{
    // The outer max wins for a box larger than the screen: 1200 wide on 1000 from x 0 gives at
    // most -200, then 0.
    box.x = std::max(screen.x, std::min(box.x, screen.x + screen.width - box.width));
    box.y = std::max(screen.y, std::min(box.y, screen.y + screen.height - box.height));
    return box;
}

} // namespace

TBoxArea PlaceBox(const TBoxArea& screen, int width, int height, const std::vector<TBoxArea>& open)
{
    const TBoxArea centred = OntoScreen(
        { screen.x + (screen.width - width) / 2, screen.y + (screen.height - height) / 2, width, height }, screen);
    const auto free = [&](const TBoxArea& box) {
        return OnScreen(box, screen) && std::none_of(open.begin(), open.end(), [&](const TBoxArea& o) { return Overlap(box, o); });
    };
    // With nothing open the centre is taken even if the box is too large, so open.back() below has
    // an element.
    if (free(centred) || open.empty())
        return centred;
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        const TBoxArea& o = *it;
        const int besideX = o.x + (o.width - width) / 2, besideY = o.y + (o.height - height) / 2;
        // Below a 200 x 100 box at y 350, the new one starts at 350 + 100 + 32 = 482. Sliding can
        // push it back over an open box, so free is asked after the move.
        for (const TBoxArea& box : { TBoxArea { besideX, o.y + o.height + kGap, width, height },
                                     TBoxArea { besideX, o.y - kGap - height, width, height },
                                     TBoxArea { o.x + o.width + kGap, besideY, width, height },
                                     TBoxArea { o.x - kGap - width, besideY, width, height } }) {
            // Slid along the open box's side onto the screen where it sticks out.
            if (const TBoxArea moved = OntoScreen(box, screen); free(moved))
                return moved;
        }
    }
    return OntoScreen({ open.back().x + kGap, open.back().y + kGap, width, height }, screen);
}
