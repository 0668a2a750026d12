#pragma once
// The time fields of an MPEG-4 video object layer header, which a VOP header's time is read with.
#include <cstdint>
#include <optional>

struct TMpeg4LayerTime {
    int resolution = 0;   // vop_time_increment_resolution
    int bits = 0;         // the bits of vop_time_increment
};

// unit: the layer header from its start code's last byte (0x20 to 0x2F) on, length bytes.
// Nothing where it cannot be read or is a short header.
std::optional<TMpeg4LayerTime> ReadMpeg4LayerTime(const uint8_t* unit, int32_t length);
