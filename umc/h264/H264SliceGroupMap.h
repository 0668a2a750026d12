#pragma once
// Slice group maps: which slice group each macroblock of a picture belongs to, and the
// next-macroblock links the segment loops follow when a picture has several slice groups.
#include <cstdint>
#include <vector>

namespace UMC {

struct H264PicParamSet;
struct H264SeqParamSet;
struct H264SliceHeader;

// Link value of the last macroblock of a slice group: there is no next one.
constexpr int32_t kNoNextMacroblock = -1;

// Geometry of one picture for the slice group map.
struct SliceGroupPictureShape {
    int32_t widthMbs = 0;          // PicWidthInMbs
    int32_t heightInMapUnits = 0;  // PicHeightInMapUnits
    bool frameMbsOnly = true;
    bool fieldPicture = false;
    bool mbaff = false;

    static SliceGroupPictureShape Of(const H264SeqParamSet& sps, const H264SliceHeader& header);
    int32_t MapUnits() const { return widthMbs * heightInMapUnits; }
    // PicSizeInMbs: a field picture has one map unit per macroblock, a frame of a stream that may
    // hold fields two.
    int32_t Macroblocks() const { return (frameMbsOnly || fieldPicture) ? MapUnits() : 2 * MapUnits(); }
};

// The slice group of every map unit (MapUnits() entries) for the given change cycle; false when
// the parameter set does not describe this picture (wrong size, bad group numbers).
bool BuildMapUnitSliceGroups(const H264PicParamSet& pps, const SliceGroupPictureShape& shape, uint32_t changeCycle,
                             std::vector<uint8_t>& groups);

// The slice group of every macroblock of the picture, from the map units.
void MapUnitsToMacroblocks(const SliceGroupPictureShape& shape, const std::vector<uint8_t>& unitGroups,
                           std::vector<uint8_t>& mbGroups);

// next[offset + i] = offset + the next macroblock of i's slice group in raster order, or
// kNoNextMacroblock for the last one of a group, for the Macroblocks() of the picture. offset is
// where the picture's macroblocks start in the frame's arrays (a bottom field's start). Without a
// valid map every macroblock ends its group, so a slice cannot run past its first macroblock.
// scratch is reused between pictures.
bool BuildNextMacroblockLinks(const H264PicParamSet& pps, const SliceGroupPictureShape& shape, uint32_t changeCycle,
                              int32_t offset, int32_t* next, std::vector<uint8_t>& scratch);

} // namespace UMC
