#pragma once
// Streams with auxiliary (alpha) pictures made from two encoder-made streams of the same size,
// parameter sets and picture structure: the primary stream's units, with the sequence parameter
// set extension after each sequence parameter set and the alpha stream's slices of each picture,
// as NAL units of type 19, after the primary slices of the same picture.
#include <cstdint>
#include <vector>

#include "tests/h264/support/H264BitReader.h"
#include "tests/h264/support/H264BitWriter.h"

namespace h264_test {

struct SpsExtensionOptions {
    int spsId = 0;
    int auxFormatIdc = 1;
    int depthMinus8 = 0;
    uint32_t opaque = 255;
    uint32_t transparent = 0;
};

// seq_parameter_set_extension_rbsp() as a NAL unit with its start code.
inline std::vector<uint8_t> SpsExtension(const SpsExtensionOptions& o)
{
    BitWriter w;
    w.Ue(static_cast<uint32_t>(o.spsId));
    w.Ue(static_cast<uint32_t>(o.auxFormatIdc));
    if (o.auxFormatIdc != 0) {
        w.Ue(static_cast<uint32_t>(o.depthMinus8));
        w.Bit(0); // alpha_incr_flag
        w.Bits(o.opaque, o.depthMinus8 + 9);
        w.Bits(o.transparent, o.depthMinus8 + 9);
    }
    w.Bit(0); // additional_extension_flag
    w.Trailing();
    return NalUnit(0, 13, w.Data());
}

inline bool IsSliceUnit(const std::vector<uint8_t>& unit)
{
    const int type = unit.empty() ? 0 : unit[0] & 31;
    return type == 1 || type == 5;
}

// A slice whose first_mb_in_slice is 0 (its first bit after the NAL header is set) begins a picture.
inline bool BeginsPicture(const std::vector<uint8_t>& unit) { return unit.size() > 1 && (unit[1] & 0x80) != 0; }

// The alpha stream's slices, picture by picture.
inline std::vector<std::vector<std::vector<uint8_t>>> SlicesByPicture(const std::vector<uint8_t>& stream)
{
    std::vector<std::vector<std::vector<uint8_t>>> pictures;
    for (const auto& unit : SplitUnits(stream)) {
        if (!IsSliceUnit(unit))
            continue;
        if (BeginsPicture(unit) || pictures.empty())
            pictures.emplace_back();
        pictures.back().push_back(unit);
    }
    return pictures;
}

// The combined stream; `extension` (a whole unit, or empty for none) follows every sequence
// parameter set. With alphaFirst each picture's alpha slices come ahead of its primary slices
// instead (a damaged order). Empty when the two streams do not have the same number of pictures.
inline std::vector<uint8_t> WithAuxiliaryPictures(const std::vector<uint8_t>& primary, const std::vector<uint8_t>& alpha,
                                                  const std::vector<uint8_t>& extension, bool alphaFirst = false)
{
    const auto alphaPictures = SlicesByPicture(alpha);
    const size_t primaryPictures = SlicesByPicture(primary).size();
    if (alphaPictures.size() != primaryPictures)
        return {};
    std::vector<uint8_t> out;
    auto put = [&out](const std::vector<uint8_t>& unit, int type) {
        const std::vector<uint8_t> startCode = {0, 0, 0, 1};
        out.insert(out.end(), startCode.begin(), startCode.end());
        out.push_back(static_cast<uint8_t>(type < 0 ? unit[0] : (unit[0] & 0xE0) | type));
        out.insert(out.end(), unit.begin() + 1, unit.end());
    };
    size_t next = 0;       // pictures begun in the primary stream
    bool pending = false;  // the alpha slices of picture next - 1 are still to be written
    auto flushAlpha = [&] {
        if (pending && next >= 1 && next <= alphaPictures.size())
            for (const auto& slice : alphaPictures[next - 1])
                put(slice, 19);
        pending = false;
    };
    for (const auto& unit : SplitUnits(primary)) {
        const bool slice = IsSliceUnit(unit);
        // The alpha picture follows the last primary slice of its picture.
        if (!slice || BeginsPicture(unit))
            flushAlpha();
        if (slice && BeginsPicture(unit)) {
            ++next;
            pending = true;
            if (alphaFirst)
                flushAlpha();
        }
        put(unit, -1);
        if ((unit[0] & 31) == 7 && !extension.empty())
            out.insert(out.end(), extension.begin(), extension.end());
    }
    flushAlpha();
    return out;
}

} // namespace h264_test
