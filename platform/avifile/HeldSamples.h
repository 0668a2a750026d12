#pragma once
// Which samples of a held picture are stored whole.
//
// A sample that shows the picture of the sample before it is stored as AVI's empty chunk, which
// players read as "show the previous picture again": libavformat's AVI muxer writes one for
// each sample position it is not given between two it is (TAviMuxer::WriteSample). A held
// picture so costs a few bytes a sample, whatever its size. The muxer fills at most
// TAviMuxer::MostEmptySamples positions at a time, so a picture held longer is stored whole
// again every Refresh samples (a place to seek to inside a long gap, too); and the stream's
// last sample is stored whole, so that a reader that stops at the last data it finds (ffmpeg
// decoding at 25 a second) still shows every sample.
#include <cstdint>

#include "platform/avifile/AviFile.h"

class THeldSamples {
public:
    // 30 minutes at 25 samples a second.
    static constexpr int64_t Refresh = 45000;

    // A sample was stored whole at position.
    void Stored(int64_t position) { lastStored = position; }
    bool AnyStored() const { return lastStored >= 0; }

    // The samples [from, to) hold the picture stored last: store(position) stores it whole
    // again where a run of empty chunks would grow too long. The first failure is returned.
    template <class Store>
    HRESULT Hold(int64_t from, int64_t to, const Store& store)
    {
        for (int64_t position = lastStored + Refresh; lastStored >= 0 && position < to;
             position = lastStored + Refresh) {
            if (position < from)
                position = from;
            if (const HRESULT result = store(position); result != AVIERR_OK)
                return result;
            lastStored = position;
        }
        return AVIERR_OK;
    }

    // The last position of a stream `length` samples long, where the picture stored last still
    // has to be stored whole; -1 where it is stored already or nothing was.
    int64_t LastUnstored(int64_t length) const
    {
        return lastStored >= 0 && length - 1 > lastStored ? length - 1 : -1;
    }

private:
    int64_t lastStored = -1;
};
