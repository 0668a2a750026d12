// NAL unit splitting for Annex B and length-prefixed input.
#include "umc/h264/H264NalSplitter.h"

#include "umc/h264/H264Bitstream.h"
#include "umc/h264/H264Exception.h"

namespace UMC {

namespace {

// Position of the next 00 00 01 at or after from, or -1; the last three bytes never start one.
int64_t FindStartCode(const uint8_t* data, int64_t size, int64_t from)
{
    for (int64_t i = from; i + 3 < size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            return i;
    return -1;
}

uint32_t ReadBigEndian(const uint8_t* p, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

int32_t CopyRbspToWords(const uint8_t* source, int32_t n, std::vector<uint32_t>& words, int32_t wordOffset)
{
    const size_t needWords = static_cast<size_t>(wordOffset) + (static_cast<size_t>(n) + 3) / 4 +
                             H264Bitstream::kPaddingBytes / 4 + 2;
    if (words.size() < needWords)
        words.resize(needWords);
    uint32_t* out = words.data() + wordOffset;
    uint32_t acc = 0;
    int filled = 0;
    int32_t converted = 0;
    int zeros = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t b = source[i];
        if (i >= 2 && b == 0x03 && zeros >= 2) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        acc = (acc << 8) | b;
        ++converted;
        if (++filled == 4) {
            *out++ = acc;
            acc = 0;
            filled = 0;
        }
    }
    if (filled) {
        *out++ = acc << (8 * (4 - filled));
        converted += 4 - filled;
    }
    // Zero padding after the unit.
    uint32_t* end = words.data() + words.size();
    for (uint32_t* p = out; p < end && p < out + H264Bitstream::kPaddingBytes / 4 + 2; ++p)
        *p = 0;
    return converted;
}

int32_t NALUnitSplitter::CheckNalUnitType(MediaData* source)
{
    if (!source)
        return 0;
    const uint8_t* data = source->GetData();
    const int64_t size = source->GetDataSize();
    const int64_t at = data ? FindStartCode(data, size, 0) : -1;
    return at < 0 ? 0 : (data[at + 3] & 0x1F);
}

bool NALUnitSplitter::GetNalUnit(MediaData* source, H264NalUnit& unit)
{
    unit.Clear();
    if (!source)
        return false;
    const uint8_t* data = source->GetData();
    const int64_t size = source->GetDataSize();
    const int64_t begin = data ? FindStartCode(data, size, 0) : -1;
    if (begin < 0) {
        source->AdvanceData(size);
        return false;
    }
    const int64_t next = FindStartCode(data, size, begin + 3);
    const int64_t length = (next >= 0 ? next : size) - begin;
    unit.nalUnitType = data[begin + 3] & 0x1F;
    unit.size = CopyRbspToWords(data + begin, static_cast<int32_t>(length), unit.words);
    unit.count = 1;
    unit.types.assign(1, unit.nalUnitType);
    source->AdvanceData(begin + length);
    return true;
}

int32_t NALUnitSplitterMP4::CheckNalUnitType(MediaData* source)
{
    if (!source)
        return 0;
    if (!configurationRead)
        return 7;
    const uint8_t* data = source->GetData();
    if (!data || static_cast<int64_t>(source->GetDataSize()) <= lengthSize)
        return 0;
    return data[lengthSize] & 0x1F;
}

bool NALUnitSplitterMP4::GetNalUnit(MediaData* source, H264NalUnit& unit)
{
    unit.Clear();
    if (!source)
        return false;
    if (!configurationRead)
        return ReadDecoderConfiguration(source, unit);
    const uint8_t* data = source->GetData();
    const int64_t size = source->GetDataSize();
    if (!data || size <= lengthSize) {
        source->AdvanceData(size);
        return false;
    }
    int64_t length = ReadBigEndian(data, lengthSize);
    // A length beyond the input is cut to what is there.
    if (length > size - lengthSize)
        length = size - lengthSize;
    unit.words.assign(1, 0x00000001u);
    unit.size = 4 + CopyRbspToWords(data + lengthSize, static_cast<int32_t>(length), unit.words, 1);
    unit.nalUnitType = length > 0 ? (data[lengthSize] & 0x1F) : 0;
    unit.count = 1;
    unit.types.assign(1, unit.nalUnitType);
    source->AdvanceData(lengthSize + length);
    return true;
}

bool NALUnitSplitterMP4::ReadDecoderConfiguration(MediaData* source, H264NalUnit& unit)
{
    const uint8_t* data = source->GetData();
    const int64_t size = source->GetDataSize();
    auto fail = [&]() -> bool {
        source->SetDataSize(0);
        throw h264_exception(UMC_ERR_INVALID_STREAM);
    };
    if (!data || size < 7)
        return fail();
    lengthSize = (data[4] & 3) + 1;
    int64_t pos = 5;
    unit.words.clear();
    int32_t wordAt = 0;
    for (int group = 0; group < 2; ++group) {
        if (pos >= size)
            return fail();
        const int count = group == 0 ? (data[pos] & 0x1F) : data[pos];
        ++pos;
        for (int i = 0; i < count; ++i) {
            if (pos + 2 > size)
                return fail();
            const int64_t length = ReadBigEndian(data + pos, 2);
            pos += 2;
            // Every parameter set must lie inside the record.
            if (length == 0 || pos + length > size)
                return fail();
            if (unit.words.size() < static_cast<size_t>(wordAt) + 1)
                unit.words.resize(wordAt + 1);
            unit.words[wordAt] = 0x00000001u;
            const int32_t converted = CopyRbspToWords(data + pos, static_cast<int32_t>(length), unit.words, wordAt + 1);
            unit.types.push_back(data[pos] & 0x1F);
            wordAt += 1 + converted / 4;
            pos += length;
        }
    }
    unit.size = wordAt * 4;
    unit.count = static_cast<int32_t>(unit.types.size());
    unit.nalUnitType = unit.count ? unit.types[0] : 0;
    source->SetDataSize(0);
    configurationRead = true;
    return unit.count > 0;
}

} // namespace UMC
