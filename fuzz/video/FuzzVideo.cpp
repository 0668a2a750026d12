// Analytics records and the front-end's payload handling on hostile bytes. The first byte picks
// the path; the rest is the record or frame payload.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "lib/recording/VideoDataStream.h"
#include "lib/video/MivexData.h"
#include "lib/video/QuorvinData.h"
#include "lib/video/VideoDecoder.h"

namespace {
struct State {
    TVideoDecoder decoder;
    TMivexData face;
    TQuorvinData objects;
    TQelBitmap picture {true};
    TVideoDataStream frame;
    State() { picture.SetSize(64, 48, false); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static State* state = new State;   // decoders keep their state across inputs, as in a run
    if (size < 2)
        return 0;
    const uint8_t selector = data[0];
    const uint8_t* payload = data + 1;
    const auto length = static_cast<int32_t>(size - 1);
    // A copy of exactly the payload, so that any read beyond it is caught.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size - 1]);
    std::copy(payload, payload + length, copy.get());

    switch (selector % 4) {
    case 0:
        state->face.Load(copy.get(), length);
        state->face.Draw(&state->picture, 64 + selector, TRect(selector % 7 - 3, 0, 64, 48 - selector % 5), 48, 0, 0);
        break;
    case 1:
        state->objects.Load(copy.get(), length);
        state->objects.Draw(&state->picture, 64, TRect(0, selector % 3, 64, 48), 48 + selector, (selector / 4) % 5 * 90, 0);
        break;
    default: {
        TVideoDataStream& f = state->frame;
        f.SetSize(0);
        f.Write(copy.get(), length);
        // 2: H.264 key or delta frame; 3: any frame type, whichever wrapper serves it.
        const uint8_t type = selector % 4 == 2 ? ((selector & 0x20) ? 8 : 7) : static_cast<uint8_t>((selector >> 2) % 13);
        TQelBitmap out(true);
        state->decoder.Decode(&f, type, &out, (selector >> 2) % 4 * 90, 1, selector & 0x40, selector & 0x80, nullptr);
        break;
    }
    }
    return 0;
}
