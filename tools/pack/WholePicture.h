#pragma once
// Whether libavcodec decodes a container's last pictures whole. A file cut short (a transport or
// program stream cut at any byte, at a packet's boundary too) gives its last picture as far as
// the file holds it, as if whole (a program stream may give a whole picture after it); the
// file's size tells nothing of it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace Lumo::Pack {

// A packet of the video as the decoder is given it: the codec's elementary stream.
struct TDecodedPacket {
    std::vector<uint8_t> bytes;
    bool key = false;
};

// The first of `packets` (in stored order) from the last key packet on that libavcodec does not
// decode whole: an error, or a part concealed. They are decoded from the key packet before that
// one, so that pictures built on the group before (an open group's) have what they need.
// nullopt where each decodes whole, or it cannot be told (no decoder here; a placeholder that
// gives no picture counts as whole). With no key packet, only the last is judged: cut where it
// gives an error and no picture while others give theirs, or where it is the only one.
std::optional<size_t> FirstBrokenPicture(const AVStream& stream, const std::vector<TDecodedPacket>& packets);

}  // namespace Lumo::Pack
