// Slice group maps of the seven map types and the next-macroblock links built from them.
#include "umc/h264/H264SliceGroupMap.h"

#include <algorithm>

#include "umc/h264/H264Headers.h"

namespace UMC {

// Turns the slice group syntax of a parameter set into links from each macroblock to the next one
// of its group. BuildNextMacroblockLinks drives the work: BuildMapUnitSliceGroups fills one group
// number per map unit, MapUnitsToMacroblocks spreads these over the macroblocks, and equal numbers
// are then chained in ascending order. All steps take their sizes from one SliceGroupPictureShape,
// so the same shape has to go through the whole chain. When no map can be built, only end marks
// are written.
SliceGroupPictureShape SliceGroupPictureShape::Of(const H264SeqParamSet& sps, const H264SliceHeader& header)
{
    SliceGroupPictureShape s;
    s.widthMbs = static_cast<int32_t>(sps.frame_width_in_mbs);
    s.frameMbsOnly = sps.frame_mbs_only_flag != 0;
    // With fields possible a map unit spans two frame rows: 68 macroblock rows give 34 units,
    // which is also the row count of one field.
    s.heightInMapUnits = static_cast<int32_t>(sps.frame_height_in_mbs) / (s.frameMbsOnly ? 1 : 2);
    s.fieldPicture = header.field_pic_flag != 0;
    s.mbaff = header.MbaffFrameFlag != 0;
    return s;
}

namespace {

// Box-out: group 0 grows as a spiral from the centre, clockwise without the direction flag.
void BoxOut(const SliceGroupPictureShape& shape, int32_t unitsInGroup0, int32_t direction, uint8_t* map)
{
    const int32_t w = shape.widthMbs, h = shape.heightInMapUnits;
    std::fill(map, map + w * h, uint8_t{1});
    // On a 4x4 map without the direction flag the walk starts at (2,2) and takes (1,2), (1,1),
    // (2,1), (3,1); with the flag it starts at (1,1).
    int32_t x = (w - direction) / 2, y = (h - direction) / 2;
    int32_t left = x, top = y, right = x, bottom = y;
    int32_t xDir = direction - 1, yDir = direction;
    // Every step either takes a vacant unit or moves on the spiral, which reaches every unit within
    // a bounded number of steps: the bound only guards against a broken geometry.
    int64_t steps = 4 * static_cast<int64_t>(w + h) * (w + h) + 16;
    for (int32_t k = 0; k < unitsInGroup0 && steps-- > 0;) {
        uint8_t& unit = map[y * w + x];
        const bool vacant = unit == 1;
        if (vacant)
            unit = 0;
        // On reaching the edge of the box it heads for, the walk pushes that edge out by one and
        // turns. At the picture border the clamp keeps the position, so the same unit is visited
        // again.
        if (xDir == -1 && x == left) {
            left = std::max(left - 1, 0);
            x = left;
            xDir = 0;
            yDir = 2 * direction - 1;
        } else if (xDir == 1 && x == right) {
            right = std::min(right + 1, w - 1);
            x = right;
            xDir = 0;
            yDir = 1 - 2 * direction;
        } else if (yDir == -1 && y == top) {
            top = std::max(top - 1, 0);
            y = top;
            xDir = 1 - 2 * direction;
            yDir = 0;
        } else if (yDir == 1 && y == bottom) {
            bottom = std::min(bottom + 1, h - 1);
            y = bottom;
            xDir = 2 * direction - 1;
            yDir = 0;
        } else {
            x += xDir;
            y += yDir;
        }
        // Only newly taken units count, otherwise the repeated visits at a border would leave
        // group 0 too small.
        k += vacant ? 1 : 0;
    }
}

} // namespace

bool BuildMapUnitSliceGroups(const H264PicParamSet& pps, const SliceGroupPictureShape& shape, uint32_t changeCycle,
                             std::vector<uint8_t>& groups)
{
    const int32_t w = shape.widthMbs, h = shape.heightInMapUnits;
    const int32_t units = shape.MapUnits();
    const int32_t count = static_cast<int32_t>(pps.num_slice_groups);
    if (w <= 0 || h <= 0 || count < 1 || count > MAX_SLICE_GROUPS)
        return false;
    groups.assign(static_cast<size_t>(units), 0);
    if (count == 1)
        return true;
    const int64_t rate = std::max<uint32_t>(pps.slice_group_change_rate, 1);
    // Cycle 3 at rate 10 gives group 0 30 of 99 units; cycle 12 would give 120 and is capped at
    // 99.
    const int32_t unitsInGroup0 = static_cast<int32_t>(std::min<int64_t>(changeCycle * rate, units));
    const int32_t direction = pps.slice_group_change_direction_flag ? 1 : 0;
    // Length of the leading part for types 4 and 5. With 30 of 99 units and the direction flag
    // set, the first 69 go to group 1 and the last 30 to group 0, so group 0 keeps its size either
    // way.
    const int32_t upperLeft = direction ? units - unitsInGroup0 : unitsInGroup0;
    switch (pps.slice_group_map_type) {
    case 0: { // interleaved runs
        int32_t i = 0;
        do {
            // The step adds the run just written and only then moves to the next group. Runs of 3
            // and 2 over 7 units give 0 0 0 1 1 0 0.
            for (int32_t g = 0; g < count && i < units; i += static_cast<int32_t>(pps.run_length[g++])) {
                // A zero run would not advance i, and with nothing but zero runs the outer loop
                // would never end.
                if (pps.run_length[g] == 0)
                    return false;
                for (int32_t j = 0; j < static_cast<int32_t>(pps.run_length[g]) && i + j < units; ++j)
                    groups[i + j] = static_cast<uint8_t>(g);
            }
        } while (i < units);
        return true;
    }
    case 1: // dispersed
        // Each row shifts the pattern by half the group count: two groups at width 4 give 0 1 0 1,
        // then 1 0 1 0.
        for (int32_t i = 0; i < units; ++i)
            groups[i] = static_cast<uint8_t>(((i % w) + (((i / w) * count) / 2)) % count);
        return true;
    case 2: // foreground rectangles with a left-over group
        std::fill(groups.begin(), groups.end(), static_cast<uint8_t>(count - 1));
        // Going down from the highest rectangle lets lower group numbers overwrite higher ones
        // where rectangles overlap.
        for (int32_t g = count - 2; g >= 0; --g) {
            const int32_t tl = static_cast<int32_t>(pps.top_left[g]), br = static_cast<int32_t>(pps.bottom_right[g]);
            // Corners are raster positions: at width 10, 12 and 25 span rows 1 to 2 and columns 2
            // to 5. A right edge left of the left edge is refused.
            if (tl < 0 || br >= units || tl > br || tl % w > br % w)
                return false;
            for (int32_t y = tl / w; y <= br / w; ++y)
                for (int32_t x = tl % w; x <= br % w; ++x)
                    groups[y * w + x] = static_cast<uint8_t>(g);
        }
        return true;
    case 3:
        if (count != 2)
            return false;
        BoxOut(shape, unitsInGroup0, direction, groups.data());
        return true;
    case 4: // raster scan
        if (count != 2)
            return false;
        for (int32_t i = 0; i < units; ++i)
            groups[i] = static_cast<uint8_t>(i < upperLeft ? direction : 1 - direction);
        return true;
    case 5: { // wipe, column by column
        if (count != 2)
            return false;
        int32_t k = 0;
        // k counts down the columns while the index stays raster. In a 3x2 map with upperLeft 3,
        // the part covers column 0 and the top of column 1.
        for (int32_t x = 0; x < w; ++x)
            for (int32_t y = 0; y < h; ++y)
                groups[y * w + x] = static_cast<uint8_t>(k++ < upperLeft ? direction : 1 - direction);
        return true;
    }
    case 6: // explicit
        if (pps.slice_group_id.size() < static_cast<size_t>(units))
            return false;
        for (int32_t i = 0; i < units; ++i) {
            // Keeps group numbers below count, and so within the last[] array that
            // BuildNextMacroblockLinks indexes with them.
            if (pps.slice_group_id[i] >= count)
                return false;
            groups[i] = pps.slice_group_id[i];
        }
        return true;
    default:
        return false;
    }
}

void MapUnitsToMacroblocks(const SliceGroupPictureShape& shape, const std::vector<uint8_t>& unitGroups,
                           std::vector<uint8_t>& mbGroups)
{
    const int32_t w = shape.widthMbs;
    const int32_t mbs = shape.Macroblocks();
    mbGroups.resize(static_cast<size_t>(mbs));
    for (int32_t i = 0; i < mbs; ++i) {
        int32_t unit = i;
        if (shape.frameMbsOnly || shape.fieldPicture)
            unit = i;
        else if (shape.mbaff)
            unit = i / 2;
        else
            unit = (i / (2 * w)) * w + i % w;
        mbGroups[i] = unitGroups[unit];
    }
}

bool BuildNextMacroblockLinks(const H264PicParamSet& pps, const SliceGroupPictureShape& shape, uint32_t changeCycle,
                              int32_t offset, int32_t* next, std::vector<uint8_t>& scratch)
{
    const int32_t mbs = shape.Macroblocks();
    if (mbs <= 0)
        return false;
    std::vector<uint8_t> unitGroups;
    const bool valid = BuildMapUnitSliceGroups(pps, shape, changeCycle, unitGroups);
    // Done before the validity check, so that a failed map leaves no links of an earlier picture
    // behind.
    std::fill(next + offset, next + offset + mbs, kNoNextMacroblock);
    if (!valid)
        return false;
    MapUnitsToMacroblocks(shape, unitGroups, scratch);
    // Holds the latest macroblock of each group, relative to the picture; offset is added only
    // when a link is stored. Groups 0 1 0 at offset 100 link 100 to 102 and leave 101 and 102 as
    // ends.
    int32_t last[MAX_SLICE_GROUPS];
    std::fill(last, last + MAX_SLICE_GROUPS, -1);
    for (int32_t i = 0; i < mbs; ++i) {
        const uint8_t g = scratch[i];
        if (last[g] >= 0)
            next[offset + last[g]] = offset + i;
        last[g] = i;
    }
    return true;
}

} // namespace UMC
