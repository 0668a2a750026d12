#pragma once
// What a player shows of a container's video beyond its packets' times: the pictures an edit
// list hides, and the turn or mirror its display matrix asks for.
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

// The packets packed of those an edit list hides some of, in stored order: from the first key
// packet shown, the hidden ones left out.
struct TShownPackets {
    size_t first = 0;        // the first packed: the first key packet shown
    size_t hidden = 0;       // packets hidden before it
    size_t shownBefore = 0;  // packets shown before it, which need hidden ones to decode
    size_t hiddenLater = 0;  // packets hidden after it, each run of them followed by a key packet
    std::string refusal;     // why what a player shows cannot be packed, without the file's name:
                             // no key packet shown, or packets shown after hidden ones they need
                             // (an edit list of several edits); empty where it can
};

// nullopt where none is hidden.
std::optional<TShownPackets> ShownPackets(const std::vector<TPacketShown>& packets);

// The turn the stream's display matrix asks for, as the recording's frame header holds it (90:
// a quarter turn counter-clockwise as the picture is seen); nullopt where it asks for none, or
// for a turn that is no quarter (or a mirror image).
std::optional<int> RecordingRotation(const AVStream& stream);

// The turn in words, as said after "turned" ("a quarter clockwise").
std::string RotationWords(int recordingRotation);

// What the stream's display matrix asks for that a recording cannot hold, in words after "its
// display matrix shows it": "mirrored", "mirrored and turned"; empty where it asks for none (a
// quarter turn, or nothing).
std::string MirrorWords(const AVStream& stream);

}  // namespace Lumo::Pack
