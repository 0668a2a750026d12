#pragma once
// Where a message box goes on the screen: in the middle, unless boxes already open lie there.
#include <vector>

struct TBoxArea {
    int x = 0, y = 0, width = 0, height = 0;
};

// The place of a box of width x height on the screen's work area, with the boxes open now:
// centred where that covers none of them; otherwise beside the most recent one it can be
// beside (below, above, to its right or left, a gap apart) without covering any open box or
// leaving the screen; where there is no such place, a gap down and right of the last one, as
// far as the screen allows. Never starting off the screen's top or left edge.
TBoxArea PlaceBox(const TBoxArea& screen, int width, int height, const std::vector<TBoxArea>& open);
