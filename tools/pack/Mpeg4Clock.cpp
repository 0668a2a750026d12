/*
 * Reads MPEG-4 Part 2 headers to time each VOP in ticks of its layer's resolution. Units must come
 * in stream order: a layer header sets the resolution and the increment's width, a group header
 * sets the seconds, and each anchor VOP moves them on. Picture cuts a picture's bytes at start
 * codes and passes the units to Unit, which picks the parser by code.
 */
#include "tools/pack/Mpeg4Clock.h"

#include "tools/pack/BitReader.h"

namespace Lumo::Pack {
namespace {

// vop_time_increment's width: enough bits for every tick of a second.
int BitsFor(uint32_t resolution)
{
    // A resolution of 25 gives 5 bits, as 16 < 25 <= 32; a resolution of 1 still takes one bit.
    int n = 1;
    while (n < 16 && (uint32_t {1} << n) < resolution)
        ++n;
    return n;
}

TBits BitsOf(std::span<const uint8_t> bytes)
{
    return TBits(bytes.data(), bytes.size());
}

// More seconds than any camera's stream steps by between two VOPs: a damaged run of ones.
constexpr int64_t kMostSeconds = 3600;

}  // namespace

void TMpeg4Clock::Layer(std::span<const uint8_t> bytes)
{
    // Most fields are read only to reach the resolution: a wrong width here shifts everything
    // after it.
    TBits layer = BitsOf(bytes);
    layer.Skip(9);   // random_accessible_vol, video_object_type_indication
    int version = 1;
    if (layer.Get(1)) {
        version = static_cast<int>(layer.Get(4));
        layer.Skip(3);
    }
    if (layer.Get(4) == 15)   // extended pixel aspect ratio
        layer.Skip(16);
    if (layer.Get(1)) {   // layer control
        layer.Skip(3);
        if (layer.Get(1))
            layer.Skip(79);   // buffer parameters
    }
    const uint32_t shape = layer.Get(2);
    if (shape == 3 && version != 1)
        layer.Skip(4);
    layer.Skip(1);
    const uint32_t resolution = layer.Get(16);
    layer.Skip(1);
    // Checked before any member is written, so a header cut short changes nothing.
    if (resolution == 0 || layer.Past())
        return;   // the clock in force stays
    resolution_ = resolution;
    incrementBits_ = BitsFor(resolution);
    fixedStep_ = layer.Get(1) ? layer.Get(incrementBits_) : 0;
    // Only the step was cut off: the resolution stands, and 0 means no fixed step.
    if (layer.Past())
        fixedStep_ = 0;
}

void TMpeg4Clock::Group(std::span<const uint8_t> bytes)
{
    TBits bits = BitsOf(bytes);
    const uint32_t hours = bits.Get(5), minutes = bits.Get(6);
    bits.Skip(1);
    const uint32_t seconds = bits.Get(6);
    // Both bases are set, so B VOPs after the group count from its time too: 1:02:03 gives 3723.
    if (!bits.Past())
        seconds_ = secondsBefore_ = int64_t {hours} * 3600 + minutes * 60 + seconds;
}

std::optional<TVop> TMpeg4Clock::Vop(std::span<const uint8_t> bytes)
{
    if (resolution_ == 0)
        return std::nullopt;
    TBits bits = BitsOf(bytes);
    const uint32_t type = bits.Get(2);
    int64_t more = 0;
    // Each 1 bit adds a second and the 0 that ends the run is consumed with it.
    while (bits.Get(1) && more <= kMostSeconds)
        ++more;
    if (more > kMostSeconds)
        return std::nullopt;
    bits.Skip(1);   // marker
    const uint32_t increment = bits.Get(incrementBits_);
    bits.Skip(1);   // marker
    const bool coded = bits.Get(1);
    if (bits.Past())
        return std::nullopt;
    TVop vop;
    vop.coding = type == 0 ? TCodingType::Intra : type == 2 ? TCodingType::Bidirectional : TCodingType::Predicted;
    vop.coded = coded;
    const bool anchor = type != 2;
    // A B VOP counts from the second of the anchor before the latest one. At resolution 25, with
    // anchors at ticks 24 and 26, seconds_ is 1 and secondsBefore_ 0: a B VOP with one more second
    // and increment 0 gets tick 25.
    vop.ticks = ((anchor ? seconds_ : secondsBefore_) + more) * resolution_ + increment;
    vop.placeholder = anchor && !coded && anchorTicks_ == vop.ticks;
    // A placeholder repeats the last anchor's time; letting it move the bases would put
    // secondsBefore_ at that anchor's own second.
    if (anchor && !vop.placeholder) {
        secondsBefore_ = seconds_;
        seconds_ += more;
        anchorTicks_ = vop.ticks;
    }
    return vop;
}

std::optional<TVop> TMpeg4Clock::Unit(uint8_t code, std::span<const uint8_t> bytes)
{
    if (code >= 0x20 && code <= 0x2F)
        Layer(bytes);
    else if (code == 0xB3)
        Group(bytes);
    else if (code == 0xB6)
        return Vop(bytes);
    return std::nullopt;
}

std::optional<TVop> TMpeg4Clock::Picture(std::span<const uint8_t> bytes)
{
    const auto startsAt = [&](size_t i) { return bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1; };
    for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (!startsAt(i))
            continue;
        const uint8_t code = bytes[i + 3];
        // The VOP's header is all of it that is read: its data is not looked through.
        if (code == 0xB6)
            return Unit(code, bytes.subspan(i + 4));
        size_t end = i + 4;
        while (end + 3 <= bytes.size() && !startsAt(end))
            ++end;
        // No further start code: the unit takes the last bytes too.
        if (end + 3 > bytes.size())
            end = bytes.size();
        Unit(code, bytes.subspan(i + 4, end - (i + 4)));
        // The loop's ++i then lands on the next start code.
        i = end - 1;
    }
    return std::nullopt;
}

}  // namespace Lumo::Pack
