// Analytics records and the front-end's payload handling on hostile bytes. The first byte picks
// the path:
//   0: a face record, loaded and drawn;   1: an object record, loaded and drawn;
//   2: H.264 frames;  3: frames of any type.
// For 2 and 3 the rest is a run of frames, each [flags][length, 2 bytes little-endian][payload],
// decoded in order by a fresh front-end, so that parameter sets and references carry from frame
// to frame as in a recording while every input replays on its own. With the selector's top bit
// set the frames go in with their times and the decoders are drained, as the conversion does
// (each frame then also read by the front-end's stream-header and picture-kind probes), and the
// frames are read as two recordings cut in the middle for their picture numbers at the seam, in
// the coding the selector's bits 2 and 3 name.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "lib/recording/VideoDataStream.h"
#include "lib/video/MivexData.h"
#include "lib/video/QuorvinData.h"
#include "lib/video/SeamProbe.h"
#include "lib/video/VideoDecoder.h"

namespace {

// A copy of exactly these bytes, so that any read beyond them is caught.
std::unique_ptr<uint8_t[]> Copy(const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    std::copy(data, data + size, copy.get());
    return copy;
}

void DecodeFrames(uint8_t selector, bool timed, const uint8_t* data, size_t size)
{
    TVideoDecoder decoder;
    TVideoDataStream frame;
    TQelBitmap out(true);
    std::vector<std::pair<std::unique_ptr<uint8_t[]>, size_t>> payloads;
    size_t at = 0;
    for (int frames = 0; at + 3 <= size && frames < 64; ++frames) {
        const uint8_t flags = data[at];
        const size_t length = std::min<size_t>(data[at + 1] | (data[at + 2] << 8), size - at - 3);
        at += 3;
        payloads.emplace_back(Copy(data + at, length), length);
        const auto& payload = payloads.back().first;
        at += length;
        frame.SetSize(0);
        frame.Write(payload.get(), static_cast<int>(length));
        const uint8_t type = selector == 2 ? ((flags & 1) ? 8 : 7) : static_cast<uint8_t>((flags >> 1) % 13);
        if (!timed) {
            decoder.Decode(&frame, type, &out, (flags >> 4) % 4 * 90, 1, flags & 0x40, flags & 0x80, nullptr);
            continue;
        }
        // As the conversion loop does: each frame with its time, a decoder that holds pictures
        // back drained before another codec's frame or a stream of another size, and at the end.
        frame.frameType = type;
        frame.rotation = (flags >> 4) % 4 * 90;
        frame.doubleFields = flags & 0x40;
        frame.doubleLines = flags & 0x80;
        double time = 0;
        if (decoder.MustDrainBefore(&frame))
            while (decoder.Drain(&out, time)) {
            }
        decoder.DecodeAt(&frame, 45000.0 + frames, &out, time);
    }
    double time = 0;
    for (int k = 0; timed && k < 64 && decoder.Drain(&out, time); ++k) {
    }
    if (!timed)
        return;
    const auto codec = static_cast<StreamSeam::TCodec>(1 + (selector >> 2) % 4);
    const int cut = static_cast<int>(payloads.size() / 2);
    const auto probe = [&](int from, int to) {
        return SeamProbe::Read(codec, to - from, [&](int k, const uint8_t*& bytes, int32_t& length) {
            bytes = payloads[static_cast<size_t>(from + k)].first.get();
            length = static_cast<int32_t>(payloads[static_cast<size_t>(from + k)].second);
            return true;
        });
    };
    const StreamSeam::TEnds before = probe(0, cut), after = probe(cut, static_cast<int>(payloads.size()));
    StreamSeam::Seam(before, after);
    StreamSeam::GoesOn(before, after, after.head.sequence);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t selector = data[0];
    const auto length = static_cast<int32_t>(size - 1);
    const auto copy = Copy(data + 1, size - 1);
    TQelBitmap picture(true);
    picture.SetSize(64, 48, false);

    switch (selector % 4) {
    case 0: {
        TMivexData face;
        face.Load(copy.get(), length);
        face.Draw(&picture, 64 + selector, TRect(selector % 7 - 3, 0, 64, 48 - selector % 5), 48, 0, 0);
        break;
    }
    case 1: {
        TQuorvinData objects;
        objects.Load(copy.get(), length);
        objects.Draw(&picture, 64, TRect(0, selector % 3, 64, 48), 48 + selector, (selector / 4) % 5 * 90, 0);
        break;
    }
    default:
        DecodeFrames(selector % 4, selector & 0x80, copy.get(), size - 1);
        break;
    }
    return 0;
}
