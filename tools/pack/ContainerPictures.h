#pragma once
// The pictures of a container's video (MP4, MOV, MKV, AVI, MPEG-TS, ...), read through
// libavformat, each at the time the container gives it: a phone's video keeps its own rate,
// however it varies.
//
// Each packet of the video is made the codec's elementary stream: H.264 stored with its
// parameter sets apart (avcC) as Annex B with libavcodec's bitstream filter; MPEG-2, H.263,
// MJPEG and MPEG-4 Part 2 as they come. A packet is then split into pictures as an elementary
// stream is (ElementaryStream.h): one picture each, as a rule; MPEG-4 Part 2 then gets its
// headers before its key pictures and its packed B pictures unpacked (Mpeg4Unpacking.h).
//
// A picture's time is its packet's presentation time (pts): the time it is shown at, so that
// records in stored order carry display-order stamps where B pictures are reordered, as a
// recorder stamps them, and the converter shows the pictures in display order at those times in
// ascending order. Where a container gives no presentation times (an AVI file), libavformat
// makes them where it can, and otherwise each packet's decoding time (dts), which is in stored
// order, stands for every packet. A packet with neither follows the one before at the video's
// interval. The further pictures of a packet that holds several (two fields) share its
// duration evenly.
//
// What a player shows beyond the times (ContainerShown.h): an edit list's hidden pictures are
// left out, a display matrix's turn is given for the recording's frame header (its mirror, which
// the header cannot hold, is said), and the last picture is left out where libavcodec does not
// decode it whole (WholePicture.h: a file cut short), with the pictures shown after it.
#include <optional>
#include <string>
#include <vector>

#include "tools/pack/ElementaryStream.h"

namespace Lumo::Pack {

struct TContainerPictures {
    std::vector<TPicture> pictures;   // in stored order
    std::vector<double> timesMs;      // each picture's, on the container's clock
    std::string cutShort;             // why the pictures end before the file's end (a file cut
                                      // short, damage); empty where they do not
    std::optional<int> rotation;      // the turn a player shows the video at, as the frame
                                      // header holds it; nullopt for none
    std::vector<std::string> notes;   // what a user is told of what is packed (an edit list, a
                                      // second video), each a line without the file's name
    std::string refusal;              // why what a player shows cannot be packed, without the
                                      // file's name; no pictures then
    bool encodeAgain = false;         // whether encoding what a player shows again packs it
};

// The video's pictures as `codec` (the one the file's video is packed as), up to the first that
// cannot be read; nullopt, with why, where none can.
std::optional<TContainerPictures> ReadContainerPictures(const std::string& fileName, TCodec codec, std::string& why);

}  // namespace Lumo::Pack
