// Face and object records sent as one parameter of a network packet.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/periphery/NVPacket.h"
#include "lib/video/MivexData.h"
#include "lib/video/QuorvinData.h"

namespace {

// Header word (type 2, words that follow), the id, then the record padded to whole words.
std::vector<uint8_t> Expected(uint32_t id, const std::vector<uint8_t>& record)
{
    const uint32_t words = 1 + static_cast<uint32_t>((record.size() + 3) / 4);
    std::vector<uint8_t> bytes(8 + (words - 1) * 4, 0);
    const uint32_t header = 0x20000000u | words;
    std::memcpy(bytes.data(), &header, 4);
    std::memcpy(bytes.data() + 4, &id, 4);
    std::memcpy(bytes.data() + 8, record.data(), record.size());
    return bytes;
}

std::vector<uint8_t> Sent(TProcessData& data)
{
    TNVPacket packet;
    data.Send(&packet);
    TQelMemoryStream* s = packet.Stream();
    return std::vector<uint8_t>(s->Memory(), s->Memory() + s->GetSize());
}

TEST(AnalyticsSend, EachRecordGoesOutAsItsOwnParameter)
{
    TMivexData face;
    const auto faceRecord = TMivexData::Compose(85, 0, {{0.5f, 0.5f}}, {}, 0, 0, "A");
    ASSERT_TRUE(face.Load(faceRecord.data(), static_cast<int32_t>(faceRecord.size())));
    EXPECT_EQ(Sent(face), Expected(0x40050001u, face.record));

    TQuorvinData objects;
    const auto objectRecord = TQuorvinData::Compose({{0.1f, 0.2f, 0.3f, 0.4f, 1, 0, 0}});
    ASSERT_TRUE(objects.Load(objectRecord.data(), static_cast<int32_t>(objectRecord.size())));
    std::vector<uint8_t> stored(objects.Data(), objects.Data() + objects.Size());
    EXPECT_EQ(Sent(objects), Expected(0x40060001u, stored));

    face.Send(nullptr);   // no packet: nothing happens
}

}  // namespace
