#include "tools/pack/ContainerShown.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>

extern "C" {
#include <libavutil/display.h>
}

namespace Lumo::Pack {

std::optional<TShownPackets> ShownPackets(const std::vector<TPacketShown>& packets)
{
    if (std::none_of(packets.begin(), packets.end(), [](const TPacketShown& p) { return p.hidden; }))
        return std::nullopt;
    // The recording format has no record that is decoded and not shown (its frame header holds
    // a type, flags and a time; the converter shows every picture it decodes), so the hidden
    // pictures cannot go in as references alone: the recording starts at the first key picture
    // shown, from which every picture packed decodes as a player shows it. The pictures shown
    // before it are built on hidden ones and are left out with it.
    TShownPackets shown;
    for (; shown.first < packets.size(); ++shown.first) {
        const TPacketShown& p = packets[shown.first];
        if (!p.hidden && p.key)
            break;
        ++(p.hidden ? shown.hidden : shown.shownBefore);
    }
    if (shown.first == packets.size()) {
        shown.refusal = "its edit list shows no key picture: each of the " + std::to_string(shown.shownBefore) +
                        " pictures it shows is built on the " + std::to_string(shown.hidden) + " it hides";
        return shown;
    }
    // Further on, hidden pictures are left out where a key picture follows them; a picture shown
    // after them before one (an edit that starts inside a group) is built on them, and leaving it
    // out would leave a gap a player does not show.
    bool afterHidden = false;
    for (size_t k = shown.first + 1; k < packets.size(); ++k) {
        const TPacketShown& p = packets[k];
        if (p.hidden) {
            ++shown.hiddenLater;
            afterHidden = true;
        } else if (p.key) {
            afterHidden = false;
        } else if (afterHidden) {
            shown.refusal = "its edit list hides pictures after its first shown (an edit of several that starts inside "
                            "a group of pictures), which pictures it shows then are built on";
            return shown;
        }
    }
    return shown;
}

std::optional<int> RecordingRotation(const AVStream& stream)
{
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(int32_t))
        return std::nullopt;
    int32_t matrix[9];
    std::memcpy(matrix, data, sizeof matrix);
    // A mirror image is no turn the recording holds.
    const double determinant = static_cast<double>(matrix[0]) * matrix[4] - static_cast<double>(matrix[1]) * matrix[3];
    const double degrees = av_display_rotation_get(matrix);   // counter-clockwise, as the recording's
    if (!std::isfinite(degrees) || determinant <= 0)
        return std::nullopt;
    const double quarters = std::round(degrees / 90);
    if (std::abs(degrees - quarters * 90) > 1)
        return std::nullopt;
    const int turn = (static_cast<int>(quarters) % 4 + 4) % 4 * 90;
    return turn == 0 ? std::nullopt : std::optional(turn);
}

std::string RotationWords(int recordingRotation)
{
    switch (recordingRotation) {
    case 90: return "a quarter counter-clockwise";
    case 180: return "half around";
    case 270: return "a quarter clockwise";
    default: return "not at all";
    }
}

std::string MirrorWords(const AVStream& stream)
{
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(int32_t))
        return {};
    int32_t matrix[9];
    std::memcpy(matrix, data, sizeof matrix);
    const double determinant = static_cast<double>(matrix[0]) * matrix[4] - static_cast<double>(matrix[1]) * matrix[3];
    if (determinant >= 0)
        return {};
    // Mirrored back across the picture's upright: what remains is a turn, or none.
    matrix[0] = -matrix[0];
    matrix[3] = -matrix[3];
    const double degrees = av_display_rotation_get(matrix);
    const bool turned = std::isfinite(degrees) && std::abs(std::remainder(degrees, 360)) > 1;
    return turned ? "mirrored and turned" : "mirrored";
}

}  // namespace Lumo::Pack
