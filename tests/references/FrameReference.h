#pragma once
// A program's output on one recording of the corpus, as kept in the source tree: its exit
// status, its standard error lines (the case's folder taken out of them), and the MD5 of every
// frame of its AVI file as a player shows it (25 a second, a held picture on each of its frames).
// In a reference each frame also says which picture it shows, for the reader of a diff; only
// the digests are compared.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace refs {

struct Frame {
    std::string md5;
    // What the frame shows, among the pictures of the recording's streams as ffmpeg decodes
    // them: "p12" (picture 12, the one the timing rule gives this frame), "p12 not p11"
    // (another than the rule's), "~p12" (nearest, but below 30 dB: concealed or another's),
    // "-" where not judged.
    std::string shows = "-";
};

struct Output {
    int status = -1;
    std::vector<std::string> lines;
    std::vector<Frame> frames;
    // The run with every processor gives other frames than the run on one (the reference
    // holds the latter); set only in a reference, where that is known and accepted for now.
    bool processorsVary = false;

    // Equal as the test compares them: status, lines and digests.
    bool SameAs(const Output& other) const;
};

// The reference file's text and back; nullopt where the text is not one.
std::string Write(const Output& output, const std::string& title);
std::optional<Output> Read(const std::string& text);

// How `got` differs from `want`, for a failing test or the update's report: the status, the
// lines taken away and added as a diff gives them (each with its place), and the frames that
// differ (at most `most` of them named): the picture each shows now and whether it is its own
// ("frame 37: shows picture 36, not its own picture 37"), by the timing rule where the
// reference states one, else by the picture the reference's frame showed; with its digest and
// note before and its digest now.
std::string Difference(const Output& want, const Output& got, size_t most = 40);

// The frames whose picture note differs where their digests do not (a timing rule stated or
// changed): "frame 12: p12 -> p12 own".
std::string VerdictDifference(const Output& before, const Output& now);

// The MD5 of each frame of an AVI file on its 25 per second grid, as ffmpeg's player shows it.
std::vector<std::string> FrameDigests(const std::filesystem::path& avi);

// Standard error's lines with the folder's path taken out.
std::vector<std::string> LinesWithoutFolder(const std::string& errors, const std::filesystem::path& folder);

} // namespace refs
