#include "tools/pack/Mpeg4Unpacking.h"

#include <optional>

#include "tools/pack/Mpeg4Clock.h"

namespace Lumo::Pack {
namespace {

// A picture's headers before its VOP hold a video object layer.
bool CarriesLayer(const std::vector<uint8_t>& bytes)
{
    for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1)
            continue;
        const uint8_t code = bytes[i + 3];
        if (code == 0xB6)
            return false;
        if (code >= 0x20 && code <= 0x2F)
            return true;
    }
    return false;
}

// Each picture's VOP time in ms on the stream's clock, in stored order (nullopt where none can be
// read), the placeholders taken out of the pictures and their times.
std::vector<std::optional<double>> ReadVops(std::vector<TPicture>& pictures, std::vector<double>& timesMs)
{
    TMpeg4Clock clock;
    std::vector<std::optional<double>> vopMs;
    size_t kept = 0;
    for (size_t k = 0; k < pictures.size(); ++k) {
        const std::optional<TVop> vop = clock.Picture(pictures[k].bytes);
        if (vop && vop->placeholder)
            continue;
        vopMs.push_back(vop ? std::optional(1000.0 * static_cast<double>(vop->ticks) / clock.TicksPerSecond())
                            : std::nullopt);
        if (kept != k) {
            pictures[kept] = std::move(pictures[k]);
            timesMs[kept] = timesMs[k];
        }
        ++kept;
    }
    pictures.resize(kept);
    timesMs.resize(kept);
    return vopMs;
}

// Where the pictures pack B-VOPs (placeholders went), each picture with a VOP at that VOP's
// time counted from the first such picture's time.
void Retime(size_t placeholders, const std::vector<std::optional<double>>& vopMs, std::vector<double>& timesMs)
{
    if (placeholders == 0)
        return;   // nothing packed: the times given stand
    std::optional<size_t> first;
    for (size_t k = 0; k < vopMs.size(); ++k) {
        if (!vopMs[k])
            continue;   // no clock to place it by: its own time stands
        if (!first)
            first = k;
        timesMs[k] = timesMs[*first] + *vopMs[k] - *vopMs[*first];
    }
}

}  // namespace

std::vector<double> UnpackMpeg4Stream(std::vector<TPicture>& pictures, double stepMs)
{
    std::vector<double> timesMs;
    for (size_t k = 0; k < pictures.size(); ++k)
        timesMs.push_back(stepMs * static_cast<double>(k));
    const size_t before = pictures.size();
    const std::vector<std::optional<double>> vopMs = ReadVops(pictures, timesMs);
    if (pictures.size() == before)
        return {};
    Retime(before - pictures.size(), vopMs, timesMs);
    return timesMs;
}

void UnpackMpeg4(std::vector<TPicture>& pictures, std::vector<double>& timesMs, std::span<const uint8_t> headers)
{
    if (timesMs.size() != pictures.size())
        return;
    for (TPicture& picture : pictures)
        if (picture.key && !headers.empty() && !CarriesLayer(picture.bytes))
            picture.bytes.insert(picture.bytes.begin(), headers.begin(), headers.end());
    const size_t before = pictures.size();
    const std::vector<std::optional<double>> vopMs = ReadVops(pictures, timesMs);
    Retime(before - pictures.size(), vopMs, timesMs);
}

}  // namespace Lumo::Pack
