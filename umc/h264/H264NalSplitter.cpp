// NAL unit splitting for Annex B and length-prefixed input.
#include "umc/h264/H264NalSplitter.h"

#include <algorithm>
#include <cstring>

#include "umc/h264/H264Bitstream.h"
#include "umc/h264/H264Exception.h"

namespace UMC {

namespace {

// Position of the next 00 00 01 at or after from, or -1; the last three bytes never start one.
// Found by its 01 (rare in coded data), then the two zeros before it are checked.
int64_t FindStartCode(const uint8_t* data, int64_t size, int64_t from)
{
    if (from < 0 || size - from < 4)
        return -1;
    const uint8_t* const first = data + from;
    const uint8_t* const last = data + size - 2; // the 01 of a code starting at size - 4
    for (const uint8_t* p = first + 2; p <= last;) {
        const auto* one = static_cast<const uint8_t*>(std::memchr(p, 1, static_cast<size_t>(last - p + 1)));
        if (!one)
            return -1;
        if (one[-1] == 0 && one[-2] == 0)
            return one - 2 - data;
        p = one + 1;
    }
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

int32_t CopyRbspToWords(const uint8_t* source, int32_t n, std::vector<uint32_t>& words, int32_t wordOffset,
                        size_t* dirtyWords)
{
    n = std::max(n, 0);
    const size_t needWords = static_cast<size_t>(wordOffset) + (static_cast<size_t>(n) + 3) / 4 +
                             H264Bitstream::kPaddingBytes / 4 + 2;
    if (words.size() < needWords)
        words.resize(needWords);
    uint32_t* const out = words.data() + wordOffset;
    // The bytes in stream order first, runs between emulation prevention bytes at a time: an 03
    // goes when the two bytes before it are zeros (those are kept, so the rule needs no state).
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    size_t kept = 0;
    size_t runStart = 0;
    for (size_t at = 2; at < static_cast<size_t>(n);) {
        const auto* three = static_cast<const uint8_t*>(std::memchr(source + at, 3, static_cast<size_t>(n) - at));
        if (!three)
            break;
        const size_t i = static_cast<size_t>(three - source);
        if (source[i - 1] == 0 && source[i - 2] == 0) {
            std::memcpy(bytes + kept, source + runStart, i - runStart);
            kept += i - runStart;
            runStart = i + 1;
            at = i + 3; // the next one needs two zeros after this
        } else {
            at = i + 1;
        }
    }
    std::memcpy(bytes + kept, source + runStart, static_cast<size_t>(n) - runStart);
    kept += static_cast<size_t>(n) - runStart;
    const size_t wordsFilled = (kept + 3) / 4;
    std::memset(bytes + kept, 0, 4 * wordsFilled - kept);
    // Then each word as a number, its first byte most significant.
    for (size_t k = 0; k < wordsFilled; ++k) {
        uint32_t w;
        std::memcpy(&w, out + k, 4);
        out[k] = __builtin_bswap32(w);
    }
    // Zero padding after the unit, in one block (units of a few bytes are mostly padding).
    const size_t end = static_cast<size_t>(wordOffset) + wordsFilled;
    const size_t room = words.size() - end;
    if (dirtyWords) {
        // Only what an earlier unit left behind.
        const size_t dirtyEnd = std::min(words.size(), std::max(*dirtyWords, end));
        std::memset(out + wordsFilled, 0, (dirtyEnd - end) * sizeof(uint32_t));
        *dirtyWords = end;
    } else {
        std::memset(out + wordsFilled, 0, std::min(room, H264Bitstream::kPaddingBytes / 4 + 2) * sizeof(uint32_t));
    }
    return static_cast<int32_t>(4 * wordsFilled);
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
    unit.SetSingle(data[begin + 3] & 0x1F,
                   CopyRbspToWords(data + begin, static_cast<int32_t>(length), unit.words, 0, &unit.dirtyWords));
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
    unit.dirtyWords = SIZE_MAX;
    const int32_t converted = CopyRbspToWords(data + lengthSize, static_cast<int32_t>(length), unit.words, 1);
    unit.SetSingle(length > 0 ? (data[lengthSize] & 0x1F) : 0, 4 + converted);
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
    unit.words.clear();
    unit.dirtyWords = SIZE_MAX;
    int32_t wordAt = 0;
    // Each unit by its own 16-bit length: the converted data may hold what looks like a start
    // code (an escaped 00 00 03 01), so the units are never found again by searching. Each one
    // keeps the reader's zero padding behind it.
    auto readUnits = [&](int64_t& pos, int count) -> bool {
        for (int i = 0; i < count; ++i) {
            if (pos + 2 > size)
                return false;
            const int64_t length = ReadBigEndian(data + pos, 2);
            pos += 2;
            if (length == 0 || pos + length > size)
                return false;
            if (unit.words.size() < static_cast<size_t>(wordAt) + 1)
                unit.words.resize(wordAt + 1);
            unit.words[wordAt] = 0x00000001u;
            const int32_t converted = CopyRbspToWords(data + pos, static_cast<int32_t>(length), unit.words, wordAt + 1);
            unit.types.push_back(data[pos] & 0x1F);
            unit.starts.push_back(wordAt);
            unit.sizes.push_back(4 + converted);
            wordAt += 1 + converted / 4 + H264Bitstream::kPaddingBytes / 4 + 2;
            pos += length;
        }
        return true;
    };
    int64_t pos = 5;
    for (int group = 0; group < 2; ++group) {
        if (pos >= size)
            return fail();
        const int count = group == 0 ? (data[pos] & 0x1F) : data[pos];
        ++pos;
        if (!readUnits(pos, count))
            return fail();
    }
    // The High profiles may add chroma format, bit depths and SPS extensions. The first three
    // repeat the SPS; extensions are taken when the trailer is whole, else it is passed over
    // (writers are known to leave it out or cut it).
    const int profile = data[1];
    if ((profile == 100 || profile == 110 || profile == 122 || profile == 144) && pos + 4 <= size) {
        const size_t units = unit.types.size();
        const size_t words = static_cast<size_t>(wordAt);
        pos += 3;
        const int count = data[pos++];
        if (!readUnits(pos, count)) {
            unit.types.resize(units);
            unit.starts.resize(units);
            unit.sizes.resize(units);
            wordAt = static_cast<int32_t>(words);
        }
    }
    unit.count = static_cast<int32_t>(unit.types.size());
    unit.size = unit.count ? 4 * unit.starts.back() + unit.sizes.back() : 0;
    unit.nalUnitType = unit.count ? unit.types[0] : 0;
    source->SetDataSize(0);
    configurationRead = true;
    return unit.count > 0;
}

} // namespace UMC
