#include "lib/periphery/NVPacket.h"

#include <cstring>

TNVParameter::~TNVParameter()
{
    data.reset();
    children.reset();
}

TNVPacket::TNVPacket()
    : parameters(std::make_unique<TNVParameterList>(false)),
      stream(std::make_unique<TQelMemoryStream>()),
      pool1(std::make_unique<TObjectPool<TNVParameter>>()),
      pool2(std::make_unique<TObjectPool<TNVParameter>>())
{
}

// Stream, list, second pool, first pool; each pool deletes every parameter it made.
TNVPacket::~TNVPacket()
{
    stream.reset();
    parameters.reset();
    pool2.reset();
    pool1.reset();
}

uint32_t TNVPacket::MakeParameterHeader(int32_t type, int32_t count)
{
    return (static_cast<uint32_t>(type) & 0xFu) << 28 | (static_cast<uint32_t>(count) & 0x0FFFFFFFu);
}

bool TNVPacket::WriteParameter(uint32_t id, const void* data, int32_t length, int32_t type)
{
    if (type == 2 && id == 0)
        return true;
    const bool withData = type == 2 || type == 3;
    int32_t count = 0;
    int32_t padding = 0;
    if (withData) {
        if (length < 0 || length > MaxDataLength || (length > 0 && data == nullptr))
            return false;
        padding = length % 4 == 0 ? 0 : 4 - length % 4;
        // Type 3 carries the same count as type 2, as if an id word followed.
        count = (length + padding) / 4 + 1;
    } else {
        // The caller's word need not be aligned.
        if (data)
            std::memcpy(&count, data, sizeof count);
    }
    if (!stream)
        return true;
    stream->WriteInt32(static_cast<int32_t>(MakeParameterHeader(type, count)));
    if (type == 2)
        stream->WriteInt32(static_cast<int32_t>(id));
    if (withData) {
        if (length > 0)
            stream->Write(data, length);
        static const uint8_t zero = 0;
        for (int32_t i = 0; i < padding; ++i)
            stream->Write(&zero, 1);
    }
    return true;
}

TNVPacketParser::TNVPacketParser()
    : packetPool(std::make_unique<TNVPacketPool>()), receiveStream(std::make_unique<TQelMemoryStream>())
{
}

TNVPacketParser::~TNVPacketParser()
{
    receiveStream.reset();
    packetPool.reset();   // clears: every packet it made is deleted
}
