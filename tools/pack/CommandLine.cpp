/*
 * Reads argv from left to right into a TCommandLine: an option sets fields of it or of the
 * TPackOptions inside, any other argument is an input. The first bad value ends the reading with a
 * UsageError, so nothing after it is looked at. What one option alone can get wrong is checked in
 * its own branch; that an output and an input were given is checked after the loop, since they may
 * come in any order. An option given twice keeps its last value.
 */
#include "tools/pack/CommandLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "tools/pack/OptionValues.h"

namespace Lumo::Pack {
namespace {

// The offsets of --times-ms; nullopt where one is no finite number.
std::optional<std::vector<double>> TimeList(const std::string& text)
{
    std::vector<double> times;
    // The bound is <= so that an empty item after a last comma is still handed to ParseNumber
    // rather than dropped. For "0,40" the commas are taken at 1 and 4 (the text's size), so p goes
    // 0, 2, 5 and the loop ends.
    for (size_t p = 0; p <= text.size();) {
        const size_t comma = std::min(text.find(',', p), text.size());
        double number = 0;
        if (!ParseNumber(text.substr(p, comma - p), number) || !std::isfinite(number))
            return std::nullopt;
        times.push_back(number);
        p = comma + 1;
    }
    return times;
}

// A base name that is a folder's (ends in a separator, ".", "..") names no files in it.
bool NamesAFolder(const std::string& base)
{
    // Goes by the text alone, without asking the disk: "out/" has an empty filename, "out/.." has
    // "..", while "out/cam" passes. An empty base counts as a folder too.
    const std::filesystem::path name = std::filesystem::path(base).filename();
    return name.empty() || name == "." || name == "..";
}

}  // namespace

std::variant<TCommandLine, TPackStop> ReadCommandLine(int argc, char** argv)
{
    TCommandLine c;
    TPackOptions& o = c.options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::string v;
        const bool hasValue = i + 1 < argc;
        // Takes the next argument whatever it looks like, even one with a leading dash, and moves
        // i past it so that the loop doesn't read it again. hasValue is worked out once per
        // option, so a branch may call this only once.
        auto value = [&](std::string& out) {
            if (!hasValue)
                return false;
            out = argv[++i];
            return true;
        };
        double number = 0;
        // Returns before the checks at the end, so help needs neither -o nor an input; an error
        // earlier on the line still comes first.
        if (a == "-h" || a == "--help") {
            c.help = true;
            return c;
        } else if (a == "-o" || a == "--output") {
            if (!value(o.baseName))
                return UsageError("missing value for " + a);
            if (NamesAFolder(o.baseName))
                return UsageError("-o " + o.baseName + " names a folder, not the recording's base name in it (as " +
                                  (std::filesystem::path(o.baseName) / "cam").lexically_normal().string() + ")");
        } else if (a == "-s" || a == "--stream") {
            if (!value(o.streamName))
                return UsageError("missing value for " + a);
        } else if (a == "-c" || a == "--codec") {
            if (!value(c.codecName))
                return UsageError("missing value for " + a);
        } else if (a == "-v" || a == "--version") {
            if (!value(v) || !ParseNumber(v, number) || (number != 1 && number != 2))
                return UsageError("bad index format version (1 or 2)");
            o.version = static_cast<int>(number);
        } else if (a == "--no-index-header") {
            o.indexHeader = false;
        } else if (a == "--start") {
            // A missing value and an unreadable one both end as nullopt and share one message.
            const std::optional<double> start = value(v) ? ParseStartTime(v) : std::nullopt;
            if (!start)
                return UsageError("bad start time (days since 1899-12-30, or YYYY-MM-DD hh:mm:ss[.zzz] of the years 1 to "
                                  "9999, a T for the space as ISO 8601 writes it)");
            o.startTime = *start;
        } else if (a == "--step-ms") {
            // Pictures one after the other: a step of nothing or back is no camera's.
            if (!value(v) || !ParseNumber(v, o.stepMs) || !std::isfinite(o.stepMs) || o.stepMs <= 0)
                return UsageError("bad step (milliseconds above 0)");
            c.stepGiven = true;
            c.stepText = v;
        } else if (a == "--times-ms") {
            const std::optional<std::vector<double>> times = value(v) ? TimeList(v) : std::nullopt;
            if (!times)
                return UsageError("bad time list (comma-separated milliseconds, one per picture)");
            o.timesMs = *times;
            c.timesGiven = true;
        } else if (a == "--key-type" || a == "--delta-type") {
            if (!value(v) || !ParseNumber(v, number) || number < 0 || number > 255)
                return UsageError("bad frame type");
            (a == "--key-type" ? o.keyFrameType : o.deltaFrameType) = static_cast<int>(number);
        } else if (a == "--rotate") {
            if (!value(v) || !ParseNumber(v, number) || (number != 0 && number != 90 && number != 180 && number != 270))
                return UsageError("bad rotation (0, 90, 180 or 270)");
            o.rotation = static_cast<int>(number);
            // Set for 0 as well, which tells a rotation of 0 asked for from none asked for.
            c.rotationGiven = true;
        } else if (a == "--double-fields") {
            o.doubleFields = true;
        } else if (a == "--double-lines") {
            o.doubleLines = true;
        } else if (a == "--no-key-flag") {
            o.keyFlag = false;
        } else if (a == "--no-h264-prefix") {
            o.h264ParameterSetPrefix = false;
        } else if (a == "--pictures") {
            unsigned long long first = 0, n = 0;
            char tail = 0;
            // The %c catches anything after the second number: "10:5" converts 2 fields and
            // passes, "10:5x" converts 3 and "10" only 1, and both are refused.
            if (!value(v) || std::sscanf(v.c_str(), "%llu:%llu%c", &first, &n, &tail) != 2)
                return UsageError("bad picture range (FIRST:N)");
            c.firstPicture = static_cast<size_t>(first);
            c.pictureCount = static_cast<size_t>(n);
            c.picturesText = v;
        } else if (a == "--list") {
            c.list = true;
        } else if (!a.empty() && a[0] == '-') {
            // A lone "-" ends here too; an input whose name starts with a dash has to be given
            // with a path, as ./-a.
            return UsageError("unknown option " + a);
        } else {
            c.inputs.push_back(a);
        }
    }
    // Empty here means that -o was absent, as an empty value was refused in its branch.
    if (o.baseName.empty())
        return UsageError("no output base name (-o)");
    if (c.inputs.empty())
        return UsageError("no input");
    return c;
}

}  // namespace Lumo::Pack
