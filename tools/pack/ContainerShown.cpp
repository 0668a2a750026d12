#include "tools/pack/ContainerShown.h"

#include <cmath>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>

extern "C" {
#include <libavutil/display.h>
}

namespace Lumo::Pack {

std::optional<TShownPackets> ShownPackets(const std::vector<TPacketShown>& packets)
{
    TShownPackets shown;
    for (const TPacketShown& p : packets)
        shown.hidden += p.hidden ? 1 : 0;
    if (shown.hidden == 0)
        return std::nullopt;
    // The recording format has no record that is decoded and not shown (its frame header holds
    // a type, flags and a time; the converter shows every picture it decodes), so the hidden
    // pictures cannot go in as references alone: the recording starts at the first key picture
    // shown, from which every picture packed decodes as a player shows it. The pictures shown
    // before it are built on hidden ones and are left out with it.
    shown.hidden = 0;
    for (; shown.first < packets.size(); ++shown.first) {
        const TPacketShown& p = packets[shown.first];
        if (!p.hidden && p.key)
            return shown;
        ++(p.hidden ? shown.hidden : shown.shownBefore);
    }
    return std::nullopt;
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

bool TransportStreamCutShort(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    std::vector<char> head(4096);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    std::error_code ec;
    const uintmax_t fileSize = std::filesystem::file_size(fileName, ec);
    if (ec)
        return false;
    // Packets of 188 bytes, of 192 (M2TS: a 4-byte time stamp before each) or of 204 (16 bytes
    // of error correction after each): three sync bytes in a row tell the size.
    for (const size_t packet : {size_t{188}, size_t{192}, size_t{204}}) {
        for (size_t sync = 0; sync < packet && sync + 2 * packet < head.size(); ++sync) {
            if (head[sync] != 0x47 || head[sync + packet] != 0x47 || head[sync + 2 * packet] != 0x47)
                continue;
            const size_t start = packet == 192 && sync >= 4 ? sync - 4 : sync;
            return (fileSize - start) % packet != 0;
        }
    }
    return false;
}

}  // namespace Lumo::Pack
