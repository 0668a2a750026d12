#pragma once
// Test-support run of the decoder class driven as lumo-h264dec drives it (access units fed one at
// a time, then drained), for tests that act on the decoder between feeds (Reset, Close and Init).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tools/h264dec/AccessUnits.h"
#include "tools/h264dec/RawPlaneWriter.h"
#include "umc/core/VideoData.h"
#include "umc/h264/H264VideoDecoder.h"

namespace h264_test {

// The decoder class collecting the raw planes of every picture it gives.
class DecoderRun {
public:
    explicit DecoderRun(int threads) : threads(threads) { Init(); }
    ~DecoderRun()
    {
        decoder.Close();
        if (sink)
            std::fclose(sink);
        std::free(buffer);
    }
    bool Init()
    {
        if (!sink)
            sink = open_memstream(&buffer, &bufferSize);
        writer = std::make_unique<lumo::h264dec::RawPlaneWriter>(sink);
        UMC::VideoDecoderParams params;
        params.numThreads = threads;
        params.flags = UMC::FLAG_VDEC_REORDER;
        params.postProcessing = writer.get();
        return sink && decoder.Init(&params) == UMC::UMC_OK;
    }
    // Feeds access units [first, last) of the stream.
    void Feed(const std::vector<uint8_t>& stream, size_t first, size_t last)
    {
        lumo::h264dec::FeedAccessUnits(decoder, stream.data(), stream.size(), first, last);
    }
    void Drain() { lumo::h264dec::DrainDecoder(decoder); }
    std::vector<uint8_t> Output()
    {
        std::fflush(sink);
        return std::vector<uint8_t>(buffer, buffer + bufferSize);
    }
    // The pictures given out marked as damaged (from 0, in output order), as lumo-h264dec lists them.
    std::vector<int> Damaged() const { return writer->DamagedPictures(); }

    UMC::H264VideoDecoder decoder;

private:
    int threads;
    std::FILE* sink = nullptr;
    char* buffer = nullptr;
    size_t bufferSize = 0;
    std::unique_ptr<lumo::h264dec::RawPlaneWriter> writer;
};

// The raw planes of every picture of the whole stream, decoded at that many threads.
inline std::vector<uint8_t> DecodeWhole(const std::vector<uint8_t>& stream, int threads)
{
    DecoderRun run(threads);
    run.Feed(stream, 0, SIZE_MAX);
    run.Drain();
    return run.Output();
}

} // namespace h264_test
