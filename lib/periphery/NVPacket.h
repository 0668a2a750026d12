#pragma once
// NV packets, the unit of data of the library's network classes: a run of parameters, each
// a 32-bit header word (type in bits 31-28, a count in bits 27-0) and the parameter's words,
// all little-endian. Packets and their parameters are pooled; the lists that hold pooled
// parameters never own them, so only the pools delete.
#include <cstdint>
#include <memory>

#include "lib/containers/ObjectPool.h"
#include "lib/containers/TypedList.h"
#include "lib/recording/QelMemoryStream.h"

class TNVParameter;
using TNVParameterList = TTypedList<TNVParameter>;

class TNVParameter {
public:
    TNVParameter() = default;
    ~TNVParameter();

    uint32_t id = 0;
    int32_t type = 0;
    int32_t length = 0;
    std::unique_ptr<uint8_t[]> data;            // released with the parameter
    std::unique_ptr<TNVParameterList> children; // nested parameters; never owns them
};

class TNVPacket {
public:
    TNVPacket();
    virtual ~TNVPacket();
    TNVPacket(const TNVPacket&) = delete;
    TNVPacket& operator=(const TNVPacket&) = delete;

    static uint32_t MakeParameterHeader(int32_t type, int32_t count);
    // Largest byte count of a type 2 or 3 parameter whose word count fits the header's field.
    static constexpr int32_t MaxDataLength = (0x0FFFFFFF - 1) * 4;

    // Appends one parameter. Type 2 with id 0 writes nothing. A negative length, data missing
    // for a positive length, or a length whose word count does not fit the header's field is
    // refused (false) and nothing is written; a packet without a stream writes nothing.
    bool WriteParameter(uint32_t id, const void* data, int32_t length, int32_t type);

    TNVParameterList* Parameters() { return parameters.get(); }
    TQelMemoryStream* Stream() { return stream.get(); }
    TObjectPool<TNVParameter>* ParameterPool(int which) { return which == 0 ? pool1.get() : pool2.get(); }
    // Drops the stream (a packet without one writes nothing).
    void DropStream() { stream.reset(); }

private:
    std::unique_ptr<TNVParameterList> parameters;   // pooled parameters: not owned
    std::unique_ptr<TQelMemoryStream> stream;
    std::unique_ptr<TObjectPool<TNVParameter>> pool1;
    std::unique_ptr<TObjectPool<TNVParameter>> pool2;
};

using TNVPacketPool = TObjectPool<TNVPacket>;

class TNVPacketParser : public TObject {
public:
    TNVPacketParser();
    ~TNVPacketParser() override;

    TNVPacketPool* PacketPool() { return packetPool.get(); }
    TQelMemoryStream* ReceiveStream() { return receiveStream.get(); }

private:
    std::unique_ptr<TNVPacketPool> packetPool;
    std::unique_ptr<TQelMemoryStream> receiveStream;
};
