#pragma once
// The clock of an MPEG-4 Part 2 stream, read unit by unit in stored order: the layer's ticks a
// second (vop_time_increment_resolution) and fixed step, and each VOP's time on it, from its
// modulo_time_base (whole seconds on from the anchor it counts from) and vop_time_increment.
//
// An anchor (I, P or S-VOP) counts its seconds from the anchor before it in stored order, a
// B-VOP from the anchor before that one (the one it is shown after). A placeholder, a VOP not
// coded at the time of the anchor before it (Xvid and DivX put one where the picture of an
// anchor they packed behind a B-VOP would stand), is told as one and moves the clock on by
// nothing.
#include <cstdint>
#include <optional>
#include <span>

#include "tools/pack/ElementaryStream.h"

namespace Lumo::Pack {

struct TVop {
    TCodingType coding = TCodingType::Predicted;   // Intra for I, Bidirectional for B, else Predicted
    bool coded = true;                              // vop_coded
    bool placeholder = false;
    int64_t ticks = 0;   // on the layer's clock, from the first second the stream counts
};

class TMpeg4Clock {
public:
    // One unit: its start code value and the bytes after it. A VOP read on a layer's clock
    // gives its header; any other unit, or a VOP before a layer or cut short, nullopt.
    std::optional<TVop> Unit(uint8_t code, std::span<const uint8_t> bytes);
    // The units of a picture as a stream is split (the headers before a VOP, then the VOP):
    // its VOP as Unit gives it.
    std::optional<TVop> Picture(std::span<const uint8_t> bytes);

    // 0 until a layer gave its clock.
    uint32_t TicksPerSecond() const { return resolution_; }
    // The layer's fixed step in ticks; 0 where it has none.
    uint32_t FixedStep() const { return fixedStep_; }

private:
    void Layer(std::span<const uint8_t> bytes);
    void Group(std::span<const uint8_t> bytes);
    std::optional<TVop> Vop(std::span<const uint8_t> bytes);

    uint32_t resolution_ = 0;
    int incrementBits_ = 1;
    uint32_t fixedStep_ = 0;
    // Seconds of the last anchor, and of the one before it, which B-VOPs count from.
    int64_t seconds_ = 0, secondsBefore_ = 0;
    std::optional<int64_t> anchorTicks_;   // the last anchor's time
};

}  // namespace Lumo::Pack
