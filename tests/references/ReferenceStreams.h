#pragma once
// The streams the corpus is made of, kept in the source tree (tests/references/streams) as an
// encoder made them once, so that another version of x264 or ffmpeg moves no reference. Its
// MANIFEST gives each file the command that made it, the encoders' versions and its MD5; a
// stream is used only where all three agree with what the corpus asks for.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace refs {

// How a stream is made: the whole command, "{out}" where it writes, "{file}" for a kept stream
// it reads (made before it).
struct StreamRecipe {
    std::string file;                    // its name in the folder, e.g. "h264_b0.264"
    std::string command;
    std::vector<std::string> encoders;   // the Debian packages whose versions made it
};

struct ManifestEntry {
    std::string md5;
    std::string encoders;   // "ffmpeg 7:5.1.9-0+deb12u1, libx264-164 ..."
    std::string command;
};
using Manifest = std::map<std::string, ManifestEntry>;

std::filesystem::path KeptStreamFolder();
Manifest ReadManifest();
void WriteManifest(const Manifest& manifest);

std::string Md5Of(const std::filesystem::path& file);

// What keeps the kept stream from being the one the recipe makes (no entry, another command,
// no file, another MD5), with the command that makes it; nullopt where nothing does.
std::optional<std::string> KeptStreamFault(const StreamRecipe& recipe, const Manifest& manifest);

// The kept stream; throws with KeptStreamFault's words where it is not the recipe's.
std::filesystem::path KeptStream(const StreamRecipe& recipe);

// Makes the stream by its recipe into the folder and returns its manifest entry.
ManifestEntry MakeKeptStream(const StreamRecipe& recipe);

} // namespace refs
