// The recording packer's MPEG-4 reading on hostile bytes: a stream split per VOP, its clock
// read for its timing and its placeholders taken out; or, where the first byte is odd, its
// pictures unpacked as a container's are, the first byte's other bits giving how many of the
// stream's first bytes stand for the file's headers. The same bytes also split as MPEG-2, whose
// field pictures pair by their coding extensions.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tools/pack/ElementaryStream.h"
#include "tools/pack/Mpeg4Unpacking.h"
#include "tools/pack/StreamTiming.h"

using namespace Lumo::Pack;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t selector = data[0];
    const std::vector<uint8_t> stream(data + 1, data + size);
    PictureIntervalMs(TCodec::Mpeg4, stream);
    // The MPEG-2 split reads each picture's coding extension to pair fields.
    SplitMpeg2(stream);
    std::vector<TPicture> pictures = SplitMpeg4(stream);
    if (selector & 1) {
        std::vector<double> times;
        for (size_t k = 0; k < pictures.size(); ++k)
            times.push_back(40.0 * static_cast<double>(k));
        const size_t headers = std::min<size_t>(selector >> 1, stream.size());
        UnpackMpeg4(pictures, times, std::span(stream.data(), headers));
    } else {
        UnpackMpeg4Stream(pictures, 40);
    }
    return 0;
}
