/*
 * Turns a run's output into reference text and back, compares two outputs, and describes their
 * differences for a reader. Exit status, error lines and frame digests decide equality; the
 * picture notes serve only the reports, where they are parsed to say whether a changed frame still
 * shows its own picture. The rest produces the inputs: digests from ffmpeg's framemd5 listing, and
 * error lines freed of what differs by folder or machine speed. Writer and reader must change
 * together, since each line's first word selects how it is read.
 */
#include "tests/references/FrameReference.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <sstream>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/support/AviGrid.h"

namespace refs {

// Picture notes and processorsVary are left out, so a frame judged anew still counts as the same
// output.
bool Output::SameAs(const Output& other) const
{
    // Equal frame counts are settled here, which lets the loop index both lists by one number.
    if (status != other.status || lines != other.lines || frames.size() != other.frames.size())
        return false;
    for (size_t f = 0; f < frames.size(); ++f)
        if (frames[f].md5 != other.frames[f].md5)
            return false;
    return true;
}

// The title goes on a '#' line that Read skips, so it must hold no line break and does not come
// back.
std::string Write(const Output& output, const std::string& title)
{
    std::ostringstream out;
    out << "# " << title << "\n";
    out << "status " << output.status << "\n";
    if (output.processorsVary)
        out << "processors vary\n";
    // The "line " prefix lets an empty message, or one starting with '#', survive Read's skipping
    // of such lines.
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
    // Tells "frames 0", a valid reference without frames, from text that has no frames line.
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
            // Anything else must be a frame row. Its number has to equal the rows read so far, so
            // a row lost, doubled or out of order rejects the text.
            std::istringstream fields(line);
            size_t number = 0;
            Frame frame;
            if (!(fields >> number >> frame.md5) || number != output.frames.size())
                return std::nullopt;
            // The note is the whole rest of the row, as it may hold spaces ("p12 not p11").
            std::getline(fields >> std::ws, frame.shows);
            output.frames.push_back(frame);
        }
    }
    // Catches a file cut short, whose remaining rows are still numbered correctly.
    if (!counted || count != output.frames.size())
        return std::nullopt;
    return output;
}

namespace {

// What a frame's note says: the picture it shows (-1 where not judged), whether that is within
// 30 dB, and the picture the timing rule gives the frame (-1 where no rule is stated, -2 where
// the rule gives it none).
struct Note {
    int shows = -1;
    bool near = false;
    int own = -1;
};

// "p12 not p11" gives shows 12, near, own 11; "~p12 own" gives 12, not near, own 12; "p12" leaves
// own at -1. A note of another form, such as "-", gives the defaults.
Note Parse(const std::string& shows)
{
    Note n;
    const bool near = shows.rfind("p", 0) == 0;
    if (!near && shows.rfind("~p", 0) != 0)
        return n;
    std::istringstream in(shows.substr(near ? 1 : 2));
    // A failed read sets the number to 0, which would pass for picture 0, hence the fresh Note.
    if (!(in >> n.shows))
        return Note {};
    n.near = near;
    std::string word, other;
    if (in >> word) {
        if (word == "own")
            n.own = n.shows;
        else if (word == "not" && in >> other)
            n.own = other.size() > 1 && other[0] == 'p' ? std::atoi(other.c_str() + 1) : -2;
    }
    return n;
}

std::string Picture(int k) { return "picture " + std::to_string(k); }

// A changed frame as a reader wants it: the picture it shows, and whether that is its own, by
// the timing rule where one is stated, else by the picture the reference's frame showed.
std::string Verdict(size_t f, const std::vector<Frame>& want, const std::vector<Frame>& got)
{
    std::string text = "frame " + std::to_string(f) + ": ";
    // Either list may be the shorter one: a frame without a reference gets an empty note here, and
    // one no longer written returns early below.
    const Note before = f < want.size() ? Parse(want[f].shows) : Note {};
    if (f >= got.size()) {
        text += "not written";
        if (before.shows >= 0 && before.near)
            text += ", where the reference showed " + Picture(before.shows) + (before.own == before.shows ? ", its own" : "");
        return text;
    }
    const Note now = Parse(got[f].shows);
    if (now.shows < 0)
        text += "not judged";
    else
        text += now.near ? "shows " + Picture(now.shows) : "shows no picture (nearest " + std::to_string(now.shows) + ", below 30 dB)";
    // The reference's picture stands for the frame's own where no rule is stated.
    const bool ruled = now.own != -1;
    // A rule in the new note wins, even one that gives no picture (-2). Otherwise the reference's
    // picture serves, but only if it was within 30 dB. With "p37" before and "p36" now, the text
    // is "shows picture 36, not its own picture 37 (the reference's)".
    const int own = ruled ? now.own : before.near ? before.shows : -1;
    const std::string whose = ruled ? "" : " (the reference's)";
    if (own == -2)
        text += ", where the timing rule gives none";
    else if (own >= 0 && now.near && now.shows == own)
        text += ", its own" + whose;
    else if (own >= 0)
        text += ", not its own " + Picture(own) + whose;
    else if (now.shows >= 0)
        text += " (no picture of its own known)";
    return text;
}

std::string Digest(size_t f, const std::vector<Frame>& frames)
{
    return f < frames.size() ? frames[f].md5.substr(0, 8) : "none";
}

// The lines as a diff gives them: each taken away or added, by its place on either side, in the
// order they come (the longest run they share kept).
void LineDiff(const std::vector<std::string>& a, const std::vector<std::string>& b, std::ostream& out)
{
    // The table below has a cell for each pair of lines, about 32 MB at this limit, and run
    // lengths up to 4000 fit its 16-bit cells.
    constexpr size_t kMost = 4000;   // lines a side compared whole; beyond, each line by itself
    if (a.size() > kMost || b.size() > kMost) {
        // Compared by position alone, so one inserted line can make those after it show as changed
        // too.
        for (size_t k = 0; k < std::max(a.size(), b.size()); ++k) {
            if (k < a.size() && k < b.size() && a[k] == b[k])
                continue;
            if (k < a.size())
                out << "- line " << k + 1 << ": " << a[k] << "\n";
            if (k < b.size())
                out << "+ line " << k + 1 << ": " << b[k] << "\n";
        }
        return;
    }
    // shared[i][j]: the longest run shared by a[i...] and b[j...].
    std::vector<std::vector<uint16_t>> shared(a.size() + 1, std::vector<uint16_t>(b.size() + 1, 0));
    // Filled from the ends backwards, because each cell needs its neighbours at i + 1 and j + 1;
    // the extra row and column stay 0.
    for (size_t i = a.size(); i-- > 0;)
        for (size_t j = b.size(); j-- > 0;)
            shared[i][j] = a[i] == b[j] ? static_cast<uint16_t>(shared[i + 1][j + 1] + 1) : std::max(shared[i + 1][j], shared[i][j + 1]);
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        // Walks forward through the table, passing over shared lines. On a tie the removal goes
        // first, so a replaced line reads as "-" and then "+". The end checks come before the
        // lookups to keep the indexes inside the table.
        if (i < a.size() && j < b.size() && a[i] == b[j]) {
            ++i;
            ++j;
        } else if (j == b.size() || (i < a.size() && shared[i + 1][j] >= shared[i][j + 1])) {
            out << "- line " << i + 1 << ": " << a[i] << "\n";
            ++i;
        } else {
            out << "+ line " << j + 1 << ": " << b[j] << "\n";
            ++j;
        }
    }
}

} // namespace

// Empty exactly when SameAs holds.
std::string Difference(const Output& want, const Output& got, size_t most)
{
    std::ostringstream out;
    if (want.status != got.status)
        out << "exit status " << want.status << " -> " << got.status << "\n";
    if (want.lines != got.lines)
        LineDiff(want.lines, got.lines, out);
    if (want.frames.size() != got.frames.size())
        out << "frames " << want.frames.size() << " -> " << got.frames.size() << "\n";
    size_t changed = 0;
    // The longer side sets the range, so frames that only one output has count as changed.
    const size_t n = std::max(want.frames.size(), got.frames.size());
    for (size_t f = 0; f < n; ++f) {
        const bool same = f < want.frames.size() && f < got.frames.size() && want.frames[f].md5 == got.frames[f].md5;
        if (same)
            continue;
        // Counting goes on past the limit for the totals: with 43 changed and a limit of 40, 40
        // are named and "... 3 more frames" follows.
        if (changed++ < most)
            out << Verdict(f, want.frames, got.frames) << " [" << Digest(f, want.frames)
                << (f < want.frames.size() && want.frames[f].shows != "-" ? " " + want.frames[f].shows : "") << " -> "
                << Digest(f, got.frames) << "]\n";
    }
    if (changed > most)
        out << "... " << changed - most << " more frames\n";
    if (changed)
        out << changed << " of " << n << " frames differ\n";
    return out.str();
}

// Compares notes only. The closing message's claim about digests rests on the caller having
// checked SameAs first.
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
    // The digests are of the bgr24 pixels on the grid, so changing these options would change the
    // references' digests.
    const e2e::RunResult r = e2e::Shell("ffmpeg -nostdin -v error -threads 1 -i " + e2e::Quote(avi.string()) + " "
                                        + lumo_test::AviGridOptions() + " -pix_fmt bgr24 -f framemd5 -");
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        // In framemd5's comma-separated rows the hash is the last field, padded with spaces; '#'
        // lines are its header.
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
        // The path with its slash goes first, turning "<folder>/a.avi" into "a.avi"; the bare
        // folder, replaced first, would leave "./a.avi".
        for (size_t at; (at = line.find(prefix)) != std::string::npos;)
            line.erase(at, prefix.size());
        for (size_t at; (at = line.find(folder.string())) != std::string::npos;)
            line.replace(at, folder.string().size(), ".");
        lines.push_back(line);
    }
    if (!lastCount.empty()) {
        // Before the closing line, where the run said it.
        const bool closed = !lines.empty() && lines.back().rfind("Converting ", 0) == 0;
        // The last count was held back from the loop, so it is put in here: before a final
        // "Converting " line if there is one, else at the end.
        lines.insert(closed ? lines.end() - 1 : lines.end(), lastCount);
    }
    return lines;
}

} // namespace refs
