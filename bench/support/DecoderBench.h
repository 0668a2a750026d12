#pragma once
// Shared by the video decoder benchmarks: streams made once by ffmpeg in the test-data folder,
// libavcodec's decoder on one thread as the reference, and the figures every run reports.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "tests/support/TestFiles.h"

namespace bench_support {

// <test data>/<area>/<file>, made once by "ffmpeg <args> <file>"; its bytes, empty when
// ffmpeg failed.
inline std::vector<uint8_t> CachedStream(const std::string& area, const std::string& file, const std::string& args)
{
    const std::string path = lumo_test::DataDir(area) + "/" + file;
    const bool made = lumo_test::MakeOnce(
        path, [&](const std::string& tmp) { return "ffmpeg -y -nostdin -loglevel error " + args + " " + tmp; });
    return made ? lumo_test::ReadFile(path) : std::vector<uint8_t>{};
}

// libavcodec's decoder for one codec on one thread, for the life of the object.
class LibavcodecDecoder {
public:
    explicit LibavcodecDecoder(AVCodecID id)
    {
        const AVCodec* codec = avcodec_find_decoder(id);
        ctx_ = avcodec_alloc_context3(codec);
        ctx_->thread_count = 1;
        open_ = avcodec_open2(ctx_, codec, nullptr) >= 0;
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
    }
    ~LibavcodecDecoder()
    {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&ctx_);
    }
    LibavcodecDecoder(const LibavcodecDecoder&) = delete;
    LibavcodecDecoder& operator=(const LibavcodecDecoder&) = delete;

    bool Open() const { return open_; }
    AVCodecContext* Context() { return ctx_; }

    // Sends one packet (its buffer padded as libavcodec asks) and returns the pictures it let out.
    int Send(uint8_t* data, int size)
    {
        packet_->data = data;
        packet_->size = size;
        avcodec_send_packet(ctx_, packet_);
        return Drain();
    }
    // Ends the stream and returns the pictures still held.
    int Flush()
    {
        avcodec_send_packet(ctx_, nullptr);
        return Drain();
    }

private:
    int Drain()
    {
        int pictures = 0;
        while (avcodec_receive_frame(ctx_, frame_) == 0)
            ++pictures;
        return pictures;
    }

    AVCodecContext* ctx_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    bool open_ = false;
};

// Pictures per run, and pictures per second over the runs.
inline void ReportPictures(benchmark::State& state, int pictures)
{
    state.counters["pictures"] = pictures;
    state.SetItemsProcessed(state.iterations() * pictures);
}

} // namespace bench_support
