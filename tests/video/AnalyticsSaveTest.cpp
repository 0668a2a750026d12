// Face and object records stored through the recording writer and read back by the reader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "lib/recording/DeviceDataInput.h"
#include "lib/recording/DeviceDataStorage.h"
#include "lib/recording/VideoDataStream.h"
#include "lib/video/MivexData.h"
#include "lib/video/QuorvinData.h"

namespace fs = std::filesystem;

namespace {

// The base name of the one block that holds the stream's index file.
std::string BlockOf(const fs::path& root, const std::string& stream)
{
    // Index files are named base, dot, stream, ".index", so cutting this suffix off the path
    // leaves the base that ReadBack passes to SetFileName.
    const std::string suffix = "." + stream + ".index";
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().string();
        // The size test comes first because the subtraction is unsigned and would wrap for a path
        // shorter than the suffix.
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return name.substr(0, name.size() - suffix.size());
    }
    // An empty string means that no index of this stream was found; the caller asserts on it.
    return {};
}

// Gives the bytes stored for the stream at the given time, or an empty vector when the reader
// reports an error.
std::vector<uint8_t> ReadBack(const std::string& base, const std::string& stream, double time)
{
    TDeviceDataInput input;
    input.streamName = stream.c_str();
    input.SetFileName(base.c_str());
    TDeviceDataFrame frame;
    TVideoDataStream buffer;
    if (input.GetDataForDateTime(frame, &buffer, time, true) != deNoError)
        return {};
    return std::vector<uint8_t>(buffer.Memory(), buffer.Memory() + buffer.GetSize());
}

TEST(AnalyticsSave, RecordsRoundTripThroughTheRecordingStore)
{
    // The process id keeps test runs going on at the same time in separate folders; a leftover
    // folder with the same id is cleared first.
    const fs::path root = fs::path(LUMO_TEST_DATA_DIR) / ("video-save-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    const double t = 45292.5;   // 2024-01-01 12:00
    {
        // The scope ends the writer's life, and CloseFiles is checked inside it, before the
        // readers below open the same files.
        TDeviceDataStorage storage;
        storage.rootFolder = (root.string() + "/").c_str();
        // A picture starts the block that the analytics streams join.
        const uint8_t picture[16] = {7};
        ASSERT_TRUE(storage.SaveData("Video", 2, t, picture, sizeof picture, true));

        TMivexData face;
        const auto faceRecord = TMivexData::Compose(77, 12, {{0.5f, 0.25f}}, {1, 2}, 3, 4, "Zoe");
        ASSERT_TRUE(face.Load(faceRecord.data(), static_cast<int32_t>(faceRecord.size())));
        EXPECT_TRUE(face.Save(&storage, t));

        // An object record saves at its own time when it has one.
        TQuorvinData objects;
        const auto objectRecord = TQuorvinData::Compose({{0.1f, 0.2f, 0.3f, 0.4f, 7, 0, 0}});
        ASSERT_TRUE(objects.Load(objectRecord.data(), static_cast<int32_t>(objectRecord.size())));
        // Times count in days, so 1.0 / 86400 is one second: the record's own time is one second
        // after the t passed to Save.
        objects.time = t + 1.0 / 86400;
        EXPECT_TRUE(objects.Save(&storage, t));
        EXPECT_FALSE(objects.Save(nullptr, t));
        ASSERT_TRUE(storage.CloseFiles());
    }
    const std::string faceBase = BlockOf(root, "Mivex");
    const std::string objectBase = BlockOf(root, "Quorvin");
    ASSERT_FALSE(faceBase.empty());
    ASSERT_FALSE(objectBase.empty());

    TMivexData face;
    const auto faceBytes = ReadBack(faceBase, "Mivex", t);
    ASSERT_TRUE(face.Load(faceBytes.data(), static_cast<int32_t>(faceBytes.size())));
    EXPECT_EQ(face.name, "Zoe");
    // Compose was given 77, a percentage; the loaded record holds it as a fraction.
    EXPECT_FLOAT_EQ(face.confidence, 0.77f);

    TQuorvinData objects;
    const auto objectBytes = ReadBack(objectBase, "Quorvin", t + 1.0 / 86400);
    ASSERT_TRUE(objects.Load(objectBytes.data(), static_cast<int32_t>(objectBytes.size())));
    ASSERT_EQ(objects.count, 1);
    EXPECT_EQ(objects.targets->Get(0)->style, 2);
    // The object went in one second later, under its own time, so asking for t finds nothing and
    // ReadBack returns empty.
    EXPECT_TRUE(ReadBack(objectBase, "Quorvin", t).empty());
    fs::remove_all(root);
}

}  // namespace
