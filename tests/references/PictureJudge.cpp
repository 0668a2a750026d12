#include "tests/references/PictureJudge.h"

#include <algorithm>
#include <sstream>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/support/TestFiles.h"

namespace refs {

namespace {

// A picture is taken to be shown where the frame is within this of it.
constexpr double kShownDb = 30.0;

std::pair<int, int> AviSize(const std::filesystem::path& avi)
{
    const e2e::RunResult r = e2e::Shell("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "
                                        + e2e::Quote(avi.string()));
    int w = 0, h = 0;
    char comma = 0;
    std::istringstream(r.output) >> w >> comma >> h;
    return {w, h};
}

} // namespace

void JudgeFrames(Output& output, const Pictures& pictures, const std::filesystem::path& avi)
{
    if (avi.empty() || output.frames.empty())
        return;
    auto [w, h] = AviSize(avi);
    // HD pictures are judged at a quarter of their size: which picture a frame shows does not
    // need every sample, and the search over every picture does not fit otherwise.
    while (w > 480) {
        w /= 2;
        h /= 2;
    }
    w &= ~1;
    h &= ~1;
    if (w <= 0 || h <= 0)
        return;
    const std::string scale = "scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=area";
    std::vector<e2e::BgrPicture> shown;
    Decoded decoded;
    for (const auto& [stream, input] : pictures.streams) {
        const auto pictures = e2e::DecodeBgr(stream, w, h, input, scale);
        shown.insert(shown.end(), pictures.begin(), pictures.end());
        decoded.stored.push_back(e2e::PicturesInStreamOrder(stream, input));
    }
    decoded.pictures = static_cast<int>(shown.size());
    const std::vector<e2e::BgrPicture> frames = e2e::DecodeBgr(avi, w, h, "", scale);
    if (frames.size() != output.frames.size() || shown.empty())
        return;
    const std::vector<int> rule = pictures.rule ? pictures.rule(decoded) : std::vector<int> {};
    // Near the rule's picture where there is one (a stream of hundreds of pictures), else among all.
    std::vector<int> nearest = rule.size() == frames.size() ? e2e::NearestAround(frames, shown, rule, 4)
                                                             : e2e::NearestPictures(frames, shown);
    for (size_t f = 0; f < frames.size(); ++f) {
        const auto closeTo = [&](int k) {
            if (k < 0)
                return false;
            const auto& p = shown[static_cast<size_t>(k)];
            return lumo_test::Psnr(frames[f].data(), p.data(), p.size()) >= kShownDb;
        };
        // A frame far from the rule's picture is looked for among all.
        if (!closeTo(nearest[f]) && !rule.empty())
            nearest[f] = e2e::NearestPictures({frames[f]}, shown)[0];
        const int k = nearest[f];
        if (k < 0)
            continue;
        const bool close = closeTo(k);
        std::string text = (close ? "p" : "~p") + std::to_string(k);
        if (f < rule.size())
            text += rule[f] == k ? " own" : " not p" + std::to_string(rule[f]);
        else if (!rule.empty())
            text += " not -";
        output.frames[f].shows = text;
    }
}

} // namespace refs
