#pragma once
// How the tests have ffmpeg decode the program's AVI files: every frame on the file's 25 per
// second grid, as a player shows it. A frame that repeats the picture before it is stored as
// AVI's empty chunk, which ffmpeg's demuxer passes over: the pictures keep their frame numbers
// as time stamps, and the fps filter shows the picture before on the frames between. (ffmpeg's
// own rate conversion, its default for raw output, shows a picture that follows a run of empty
// chunks a frame early and holds the last picture as long as the pictures before it.)
#include <string>

namespace lumo_test {

// ffmpeg's output options for the frames of an AVI file on its grid, `filter` (e.g.
// "scale=128:96", "select=eq(n\,7)") applied to them after.
inline std::string AviGridOptions(const std::string& filter = "")
{
    return "-fps_mode passthrough -vf 'fps=25" + (filter.empty() ? std::string() : "," + filter) + "'";
}

} // namespace lumo_test
