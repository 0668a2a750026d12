#pragma once
// Pieces of one elementary stream packed as recordings in the test's own process, as lumo-pack
// packs them (its library): a case of many short files starts no program for each.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/pack/RecordingPacker.h"

namespace e2e {

class StreamPieces {
public:
    // codec: lumo-pack's name for it ("h264", "mpeg2", ...).
    StreamPieces(const std::filesystem::path& stream, const std::string& codec)
        : codec(Lumo::Pack::CodecFromName(codec).value_or(Lumo::Pack::TCodec::Raw))
    {
        std::ifstream in(stream, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        pictures = Lumo::Pack::SplitStream(this->codec, bytes);
    }

    int Count() const { return static_cast<int>(pictures.size()); }

    // Pictures [first, first + count) of the stream (stream order) as base.Video.*, the k-th
    // at timesMs[k] after `start` (a TDateTime); the index file, empty where packing failed.
    std::filesystem::path Pack(const std::filesystem::path& base, int first, int count, const std::vector<double>& timesMs,
                               double start) const
    {
        Lumo::Pack::TPackOptions options;
        options.baseName = base.string();
        options.codec = codec;
        options.startTime = start;
        options.timesMs = timesMs;
        std::string error;
        const bool packed =
            first >= 0 && first + count <= Count() &&
            Lumo::Pack::PackRecording(options, {pictures.begin() + first, pictures.begin() + first + count}, &error);
        EXPECT_TRUE(packed) << base << ": " << error;
        return packed ? std::filesystem::path(base.string() + ".Video.index") : std::filesystem::path();
    }

private:
    Lumo::Pack::TCodec codec;
    std::vector<Lumo::Pack::TPicture> pictures;
};

} // namespace e2e
