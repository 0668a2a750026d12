// The recording reader on arbitrary index/data pairs. Input: uint32 index length L, then L
// bytes of index file, then the data file. Both land in a private folder; the recording's span
// is taken, every record is read in order and by time, and each payload goes through the frame
// container's header parse.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "lib/recording/DeviceDataInput.h"
#include "lib/recording/PictureTimes.h"
#include "lib/recording/VideoDataStream.h"

namespace {

// A private folder, removed again when the fuzzer exits.
struct TFolder {
    std::string path;
    TFolder()
    {
        char pattern[] = "/tmp/fuzz_recording.XXXXXX";
        const char* dir = mkdtemp(pattern);
        path = dir ? std::string(dir) + "/" : std::string("/tmp/fuzz_recording_");
    }
    ~TFolder()
    {
        unlink((path + "rec.Video.index").c_str());
        unlink((path + "rec.Video.data").c_str());
        rmdir(path.c_str());
    }
};

void Write(const std::string& name, const uint8_t* p, size_t n)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(n));
}

void TakeFrame(TVideoDataStream& from, TVideoDataStream& to, int version)
{
    to.SetRaw(version >= 2);
    to.SetSize(0);
    to.LoadFromStream(&from);
    if (version >= 2)
        to.SetRaw(false);
    (void)to.frameType;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TFolder folder;
    static const std::string base = folder.path + "rec";
    static auto* input = [] {
        auto* in = new TDeviceDataInput;
        in->streamName = "Video";
        return in;
    }();
    if (size < 4)
        return 0;
    uint32_t indexLength = 0;
    std::memcpy(&indexLength, data, 4);
    const size_t rest = size - 4;
    const size_t n = std::min<size_t>(indexLength, rest);
    Write(base + ".Video.index", data + 4, n);
    Write(base + ".Video.data", data + 4 + n, rest - n);

    input->Close();
    input->SetFileName(base);
    if (!input->IsOpen())
        abort();   // both files exist: the reader must open them

    TDeviceDataFrame frame;
    TVideoDataStream buffer, current;
    std::vector<double> indexTimes;
    for (int i = 0; i < input->Count() && i < 4096; ++i)
        indexTimes.push_back(input->TimeAt(i));
    const PictureTimes::TShownTimes shown = PictureTimes::Shown(indexTimes);
    if (shown.shown.size() != indexTimes.size())
        abort();   // every record gets a time
    for (double t : shown.shown)
        if (shown.anyTime && !std::isfinite(t))
            abort();   // and one that can be placed
    double times[64];
    int read = 0;
    double after = -1e9;
    int run = 0;   // records read one after the other, each passing the time of the one before
    for (int i = 0; i < 64; ++i) {
        const auto r = input->ReadNext(frame, &buffer, after);
        if (r != deNoError && r != deFileReadError && r != deEndOfFileReached)
            abort();
        if (r == deEndOfFileReached)
            break;
        if (r == deNoError) {
            if (buffer.GetSize() > static_cast<int64_t>(rest))
                abort();   // a payload larger than the data file came from nowhere
            if (++run > input->Count())
                abort();   // reading on went round in a circle
            times[read++] = frame.time;
            TakeFrame(buffer, current, frame.indexVersion);
            after = frame.time;
        } else {
            run = 0;
            after = after + 1.0 / 86400000.0;
        }
    }
    for (int i = 0; i < read; ++i) {
        for (bool exact : {true, false}) {
            const auto r = input->GetDataForDateTime(frame, &buffer, times[(i * 7) % read], exact);
            if (r != deNoError && r != deFileReadError)
                abort();
        }
    }
    input->GetDataForDateTime(frame, &buffer, -1.0, false);
    input->GetDataForDateTime(frame, &buffer, 1e9, true);
    return 0;
}
