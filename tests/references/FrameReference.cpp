#include "tests/references/FrameReference.h"

#include <algorithm>
#include <sstream>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/support/AviGrid.h"

namespace refs {

bool Output::SameAs(const Output& other) const
{
    if (status != other.status || lines != other.lines || frames.size() != other.frames.size())
        return false;
    for (size_t f = 0; f < frames.size(); ++f)
        if (frames[f].md5 != other.frames[f].md5)
            return false;
    return true;
}

std::string Write(const Output& output, const std::string& title)
{
    std::ostringstream out;
    out << "# " << title << "\n";
    out << "status " << output.status << "\n";
    if (output.processorsVary)
        out << "processors vary\n";
    for (const std::string& line : output.lines)
        out << "line " << line << "\n";
    out << "frames " << output.frames.size() << "\n";
    for (size_t f = 0; f < output.frames.size(); ++f)
        out << f << " " << output.frames[f].md5 << " " << output.frames[f].shows << "\n";
    return out.str();
}

std::optional<Output> Read(const std::string& text)
{
    Output output;
    std::istringstream in(text);
    size_t count = 0;
    bool counted = false;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line.rfind("status ", 0) == 0) {
            output.status = std::stoi(line.substr(7));
        } else if (line == "processors vary") {
            output.processorsVary = true;
        } else if (line.rfind("line ", 0) == 0) {
            output.lines.push_back(line.substr(5));
        } else if (line.rfind("frames ", 0) == 0) {
            count = std::stoul(line.substr(7));
            counted = true;
        } else {
            std::istringstream fields(line);
            size_t number = 0;
            Frame frame;
            if (!(fields >> number >> frame.md5) || number != output.frames.size())
                return std::nullopt;
            std::getline(fields >> std::ws, frame.shows);
            output.frames.push_back(frame);
        }
    }
    if (!counted || count != output.frames.size())
        return std::nullopt;
    return output;
}

namespace {

// A frame's picture where known: "frame 12 (p12)".
std::string Named(size_t f, const std::vector<Frame>& frames)
{
    if (f >= frames.size())
        return "none";
    return frames[f].md5.substr(0, 8) + (frames[f].shows == "-" ? "" : " (" + frames[f].shows + ")");
}

} // namespace

std::string Difference(const Output& want, const Output& got, size_t most)
{
    std::ostringstream out;
    if (want.status != got.status)
        out << "exit status " << want.status << " -> " << got.status << "\n";
    // Lines one side has more often than the other, as a diff would show them.
    bool listed = false;
    const auto missing = [&](const std::vector<std::string>& from, const std::vector<std::string>& in, const char* sign) {
        for (auto it = from.begin(); it != from.end(); ++it) {
            const auto count = [&](const std::vector<std::string>& v) { return std::count(v.begin(), v.end(), *it); };
            if (std::find(from.begin(), it, *it) != it || count(from) <= count(in))
                continue;
            out << sign << " " << *it << (count(from) - count(in) > 1 ? " (x" + std::to_string(count(from) - count(in)) + ")" : "")
                << "\n";
            listed = true;
        }
    };
    missing(want.lines, got.lines, "-");
    missing(got.lines, want.lines, "+");
    if (want.lines != got.lines && !listed)
        out << "the lines come in another order\n";
    if (want.frames.size() != got.frames.size())
        out << "frames " << want.frames.size() << " -> " << got.frames.size() << "\n";
    size_t named = 0, changed = 0;
    const size_t n = std::max(want.frames.size(), got.frames.size());
    for (size_t f = 0; f < n; ++f) {
        const bool same = f < want.frames.size() && f < got.frames.size() && want.frames[f].md5 == got.frames[f].md5;
        if (same)
            continue;
        ++changed;
        // A frame lost where the reference showed the rule's picture: broken, and said so.
        const std::string& wanted = f < want.frames.size() ? want.frames[f].shows : std::string();
        const bool lostOwn = f >= got.frames.size() && wanted.size() > 4 && wanted.compare(wanted.size() - 4, 4, " own") == 0;
        if (named++ < most)
            out << "frame " << f << ": " << Named(f, want.frames) << " -> " << Named(f, got.frames)
                << (lostOwn ? ", not " + wanted.substr(wanted[0] == '~' ? 1 : 0, wanted.size() - 4 - (wanted[0] == '~' ? 1 : 0)) : "") << "\n";
    }
    if (named > most)
        out << "... " << named - most << " more frames\n";
    if (changed)
        out << changed << " of " << n << " frames differ\n";
    return out.str();
}

std::string VerdictDifference(const Output& before, const Output& now)
{
    std::ostringstream out;
    size_t changed = 0;
    for (size_t f = 0; f < std::min(before.frames.size(), now.frames.size()); ++f) {
        if (before.frames[f].shows == now.frames[f].shows)
            continue;
        if (changed++ < 40)
            out << "frame " << f << ": " << before.frames[f].shows << " -> " << now.frames[f].shows << "\n";
    }
    if (changed > 40)
        out << "... " << changed - 40 << " more frames\n";
    if (changed)
        out << changed << " frames' pictures judged anew (the digests are the same)\n";
    return out.str();
}

std::vector<std::string> FrameDigests(const std::filesystem::path& avi)
{
    std::vector<std::string> digests;
    if (!std::filesystem::exists(avi))
        return digests;
    const e2e::RunResult r = e2e::Shell("ffmpeg -nostdin -v error -threads 1 -i " + e2e::Quote(avi.string()) + " "
                                        + lumo_test::AviGridOptions() + " -pix_fmt bgr24 -f framemd5 -");
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t comma = line.rfind(',');
        if (comma == std::string::npos)
            continue;
        std::string digest = line.substr(comma + 1);
        digest.erase(0, digest.find_first_not_of(' '));
        digests.push_back(digest);
    }
    return digests;
}

std::vector<std::string> LinesWithoutFolder(const std::string& errors, const std::filesystem::path& folder)
{
    const std::string prefix = folder.string() + "/";
    std::vector<std::string> lines;
    // The counter's lines come as time passes, so how many there are depends on the machine:
    // its last alone says what the run did.
    const std::string counter = "Converted frames : ";
    std::string lastCount;
    for (std::string line : e2e::RunLines(errors)) {
        if (line.rfind(counter, 0) == 0) {
            lastCount = line;
            continue;
        }
        for (size_t at; (at = line.find(prefix)) != std::string::npos;)
            line.erase(at, prefix.size());
        for (size_t at; (at = line.find(folder.string())) != std::string::npos;)
            line.replace(at, folder.string().size(), ".");
        lines.push_back(line);
    }
    if (!lastCount.empty()) {
        // Before the closing line, where the run said it.
        const bool closed = !lines.empty() && lines.back().rfind("Converting ", 0) == 0;
        lines.insert(closed ? lines.end() - 1 : lines.end(), lastCount);
    }
    return lines;
}

} // namespace refs
