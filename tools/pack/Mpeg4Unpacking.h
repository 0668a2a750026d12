#pragma once
// MPEG-4 Part 2 pictures as a recorder stores them: one VOP a record, each at its own time.
//
// Xvid and DivX files pack a B-VOP behind the anchor coded before it, in one chunk, and put a
// placeholder (a VOP not coded, at that anchor's time) in the chunk where the anchor's own
// picture stands, so that a player showing a chunk a picture shows each in turn. Split per VOP,
// the packed B-VOP is a picture of its own; the placeholder is none and goes. So does it in the
// raw stream copied out of such a file, where it would be a record that shows nothing new.
#include <span>
#include <vector>

#include "tools/pack/ElementaryStream.h"

namespace Lumo::Pack {

// Takes the placeholders out of a stream's pictures in stored order (each as the stream is split:
// headers, then one VOP). Where any went (the stream packs B-VOPs), returns each picture's time
// in ms: its VOP's on the stream's clock, from the first picture's (a picture whose VOP cannot be
// read at its place in stored order, stepMs apart); otherwise nothing.
std::vector<double> UnpackMpeg4Stream(std::vector<TPicture>& pictures, double stepMs);

// A container's MPEG-4 video, each picture at its container time: its headers (`headers`, the
// file's own: VOS, VO, VOL) put before each key picture that carries none, so a record of it
// starts a stream, and nowhere else; the placeholders taken out; and where it packs B-VOPs (it
// holds placeholders), every picture at its VOP's time on the stream's clock counted from the
// first picture's container time, as the chunks' times are those of the pictures a player shows
// in them, not of the VOPs they hold.
void UnpackMpeg4(std::vector<TPicture>& pictures, std::vector<double>& timesMs, std::span<const uint8_t> headers);

}  // namespace Lumo::Pack
