// Position handling, start codes and trailing bits of the H.264 bit reader.
#include "umc/h264/H264Bitstream.h"

#include <bit>

#include "platform/ipp/VideoCodingH264Bits.h"
#include "platform/ipp/VideoCodingH264Cavlc.h"
#include "umc/h264/H264CavlcTables.h"

namespace UMC {

H264Bitstream::H264Bitstream() = default;

H264Bitstream::~H264Bitstream() = default;

void H264Bitstream::Reset(const uint32_t* buffer, int32_t dataSize) { ResetAt(buffer, 31, dataSize); }

void H264Bitstream::ResetAt(const uint32_t* buffer, int32_t bitOffset, int32_t dataSize)
{
    start = current = buffer;
    offset = bitOffset;
    size = buffer ? dataSize : 0;
    const size_t words = (static_cast<size_t>(size) + kPaddingBytes) / 4;
    limit = buffer ? buffer + words : nullptr;
    stopBit = -1;
    for (int32_t at = size - 1; at >= 0; --at) {
        const uint32_t byte = (buffer[at / 4] >> (24 - 8 * (at % 4))) & 0xFFu;
        if (byte) {
            stopBit = 8 * static_cast<int64_t>(at) + 7 - std::countr_zero(byte);
            break;
        }
    }
}

bool H264Bitstream::EnsureCAVLCTables()
{
    // The tables never change once built: every reader shares one set, so that a slice's set-up
    // (thousands of them in a picture cut into one-macroblock slices) builds none.
    static const H264CavlcTables* const shared = [] {
        static H264CavlcTables built;
        return built.Build() ? &built : nullptr;
    }();
    tables = shared;
    return tables != nullptr;
}

// Exp-Golomb codes on the CAVLC reader's cursor (inline there), the position handed back after.
// The cursor reads the current word and the one after it: a position in the last word of the
// buffer (only reached by damaged data walking through the padding) is refused.
static Ipp32s ReadExpGolombAt(const uint32_t*& current, int32_t& offset, const uint32_t* limit, bool isSigned)
{
    if (limit - current < 2)
        throw h264_exception(UMC_ERR_INVALID_STREAM);
    h264::CavlcCursor c(current, offset);
    Ipp32s value = 0;
    const bool ok = h264::ReadExpGolomb(c, isSigned, value);
    c.Store(current, offset);
    if (!ok || current >= limit)
        throw h264_exception(UMC_ERR_INVALID_STREAM);
    return value;
}

int32_t H264Bitstream::ReadExpGolomb(bool isSigned) { return ReadExpGolombAt(current, offset, limit, isSigned); }

Status H264Bitstream::GetNALUnitType(int32_t& nalUnitType, int32_t& nalRefIdc)
{
    const uint32_t byte = GetBits(8);
    nalRefIdc = static_cast<int32_t>((byte & 0x60) >> 5);
    nalUnitType = static_cast<int32_t>(byte & 0x1F);
    return UMC_OK;
}

int32_t H264Bitstream::MatchStartCode()
{
    const uint32_t* savedWord = current;
    const int32_t savedOffset = offset;
    auto restore = [&] {
        current = savedWord;
        offset = savedOffset;
    };
    const int k = (offset + 1) & 7;
    if (k != 0) {
        const uint32_t bits = GetBits(k);
        if (((bits << (8 - k)) & 0x7F) != 0) {
            restore();
            return 0;
        }
    } else {
        if (BytesLeft() <= 0)
            return -1;
        if (PeekBits(8) == 0x80)
            GetBits(8);
    }
    if (BytesLeft() <= 0)
        return -1;
    if (GetBits(8) != 0) {
        restore();
        return 0;
    }
    if (BytesLeft() <= 0)
        return -1;
    if (GetBits(8) != 0) {
        restore();
        return 0;
    }
    uint32_t byte = 0;
    for (;;) {
        if (BytesLeft() <= 0)
            return -1;
        byte = GetBits(8);
        if (byte != 0)
            break;
    }
    if (BytesLeft() <= 0)
        return -1;
    if (byte == 1)
        return 1;
    restore();
    return 0;
}

Status H264Bitstream::AdvanceToNextStartCode()
{
    int32_t remaining = size - static_cast<int32_t>((current - start) * 4);
    AlignPointerRight();
    uint32_t b1 = GetBits(8), b2 = GetBits(8), b3 = GetBits(8);
    for (int32_t i = 0; i < remaining - 2; ++i) {
        if (b1 == 0 && b2 == 0 && b3 == 1) {
            // Back to the first zero of the start code.
            for (int n = 0; n < 3; ++n) {
                offset += 8;
                if (offset > 31) {
                    offset -= 32;
                    --current;
                }
            }
            return UMC_OK;
        }
        b1 = b2;
        b2 = b3;
        b3 = GetBits(8);
    }
    return UMC_ERR_INVALID_STREAM;
}

bool H264Bitstream::HasMoreRbspData()
{
    const uint32_t* savedWord = current;
    const int32_t savedOffset = offset;
    if (BytesLeft() <= 0)
        return false;
    Get1Bit();
    const int rest = (offset + 1) & 7;
    if (rest && GetBits(rest) != 0) {
        current = savedWord;
        offset = savedOffset;
        return true;
    }
    while (BytesLeft() > 0) {
        if (GetBits(8) != 0) {
            current = savedWord;
            offset = savedOffset;
            return true;
        }
    }
    return false;
}

} // namespace UMC
