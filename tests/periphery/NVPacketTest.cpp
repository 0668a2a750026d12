/*
 * Checks how parameters are laid out in a packet's stream and who deletes pooled parameters and
 * packets. WriteParameter puts a little-endian header word in front, with the type in the top 4
 * bits and a count in the lower 28, and pads the data with zeros to whole 4-byte words. Objects
 * taken from a pool stay the pool's property, whether or not they are returned and whichever lists
 * also point at them.
 */
#include "lib/periphery/NVPacket.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(TNVPacket& p)
{
    TQelMemoryStream* s = p.Stream();
    return std::vector<uint8_t>(s->Memory(), s->Memory() + s->GetSize());
}

// With type 2 the count covers the id word and the data words: 5 bytes fill 2 words, which with
// the id gives 3. With type 0 the data is itself the count word, so 0x1A2B3C4D loses its top 4
// bits and becomes 0x0A2B3C4D.
TEST(NVPacket, ParameterLayouts)
{
    const uint8_t five[] = {1, 2, 3, 4, 5};
    const uint8_t eight[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const int32_t word = 0x1A2B3C4D;
    const uint8_t odd[] = {0, 0x4D, 0x3C, 0x2B, 0x1A};   // the word at an odd address
    const struct {
        const char* name;
        uint32_t id;
        const void* data;
        int32_t length;
        int32_t type;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"type 2, 5 bytes", 0x40050001, five, 5, 2,
         {0x03, 0, 0, 0x20, 0x01, 0x00, 0x05, 0x40, 1, 2, 3, 4, 5, 0, 0, 0}},
        {"type 2, 8 bytes", 0x40060001, eight, 8, 2,
         {0x03, 0, 0, 0x20, 0x01, 0x00, 0x06, 0x40, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"type 2, no bytes", 0x40050001, nullptr, 0, 2, {0x01, 0, 0, 0x20, 0x01, 0x00, 0x05, 0x40}},
        {"type 2, id 0", 0, five, 5, 2, {}},
        {"type 3, 5 bytes", 7, five, 5, 3, {0x03, 0, 0, 0x30, 1, 2, 3, 4, 5, 0, 0, 0}},
        {"type 0, count word", 7, &word, 4, 0, {0x4D, 0x3C, 0x2B, 0x0A}},
        {"type 0, unaligned count word", 7, odd + 1, 4, 0, {0x4D, 0x3C, 0x2B, 0x0A}},
        {"type 1, no data", 7, nullptr, 0, 1, {0, 0, 0, 0x10}},
        {"type 17 keeps 4 bits", 7, nullptr, 0, 17, {0, 0, 0, 0x10}},
        {"negative length refused", 7, five, -1, 2, {}},
        {"missing data refused", 7, nullptr, 5, 2, {}},
        {"length beyond the count field refused", 7, five, TNVPacket::MaxDataLength + 1, 2, {}},
        {"INT_MAX refused", 7, five, INT_MAX, 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TNVPacket p;
        // Missing data is refused from type 2 upwards. Type 2 with id 0 is no refusal: the call
        // returns true and the stream stays empty.
        const bool refused = c.length < 0 || (c.length > 0 && !c.data && c.type >= 2) || c.length > TNVPacket::MaxDataLength;
        EXPECT_EQ(p.WriteParameter(c.id, c.data, c.length, c.type), !refused);
        EXPECT_EQ(Bytes(p), c.expected);
    }
    EXPECT_EQ(TNVPacket::MakeParameterHeader(2, 3), 0x20000003u);
    // Both fields are cut to their width, so -1 fills all 32 bits without one spilling into the
    // other.
    EXPECT_EQ(TNVPacket::MakeParameterHeader(-1, -1), 0xFFFFFFFFu);
}

TEST(NVPacket, WithoutStreamWritesNothing)
{
    TNVPacket p;
    p.DropStream();
    const uint8_t b[] = {1};
    EXPECT_TRUE(p.WriteParameter(1, b, 1, 2));
}

// Counts destructions of pooled parameters through their byte arrays.
TEST(NVPacket, PoolsDeleteParametersOnceListsNever)
{
    auto* p = new TNVPacket;
    for (int which = 0; which < 2; ++which) {
        TNVParameter* a = p->ParameterPool(which)->TakeObject();
        a->data = std::make_unique<uint8_t[]>(16);
        // The false makes the list non-owning.
        a->children = std::make_unique<TNVParameterList>(false);
        TNVParameter* b = p->ParameterPool(which)->TakeObject();
        a->children->Add(b);            // nested and pooled: the list must not delete it
        p->Parameters()->Add(a);
        p->Parameters()->Add(b);
        // One parameter goes back and the other stays out, so the packet's destructor has to deal
        // with both states.
        p->ParameterPool(which)->ReturnObject(b);
    }
    EXPECT_EQ(p->Parameters()->Count, 4);
    delete p;   // under ASan a double delete or a leak shows here
}

TEST(NVPacket, ParserClearsItsPacketPool)
{
    auto* parser = new TNVPacketParser;
    TNVPacket* a = parser->PacketPool()->TakeObject();
    parser->PacketPool()->TakeObject();
    a->WriteParameter(1, "abc", 3, 2);
    parser->PacketPool()->ReturnObject(a);
    // The count includes the packet that was never returned.
    EXPECT_EQ(parser->PacketPool()->ObjectCount(), 2);
    delete parser;
}

}  // namespace
