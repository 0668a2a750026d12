#pragma once
// What a player shows of a container's video beyond its packets' times: the pictures an edit
// list hides, the turn its display matrix asks for, and a transport stream's last picture where
// the file ends inside it.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace Lumo::Pack {

// A packet as an edit list sees it: hidden (libavformat's AV_PKT_FLAG_DISCARD) or shown, and
// whether a decoder can start at it.
struct TPacketShown {
    bool hidden = false;
    bool key = false;
};

// The packets packed of those an edit list hides some of, in stored order.
struct TShownPackets {
    size_t first = 0;        // the first packed: the first key packet shown
    size_t hidden = 0;       // packets hidden before it
    size_t shownBefore = 0;  // packets shown before it, which need hidden ones to decode
};

// nullopt where none is hidden, or where no key packet is shown (nothing can be packed).
std::optional<TShownPackets> ShownPackets(const std::vector<TPacketShown>& packets);

// The turn the stream's display matrix asks for, as the recording's frame header holds it (90:
// a quarter turn counter-clockwise as the picture is seen); nullopt where it asks for none, or
// for a turn that is no quarter (or a mirror image).
std::optional<int> RecordingRotation(const AVStream& stream);

// The turn in words, as said after "turned" ("a quarter clockwise").
std::string RotationWords(int recordingRotation);

// Whether the transport stream file ends inside one of its packets: cut short, its last picture
// with it. False where it is no transport stream.
bool TransportStreamCutShort(const std::string& fileName);

}  // namespace Lumo::Pack
