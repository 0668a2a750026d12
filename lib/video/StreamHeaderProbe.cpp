#include "lib/video/StreamHeaderProbe.h"

namespace {

using Headers = std::array<std::vector<uint8_t>, TStreamHeaderProbe::kKinds>;

// Where the next 00 00 01 starts, at or after from; size when there is none.
int32_t NextStartCode(const uint8_t* data, int32_t size, int32_t from)
{
    for (int32_t i = from; i + 2 < size; ++i) {
        if (data[i + 2] > 1) {
            i += 2;   // no start code can begin at i, i + 1 or i + 2
            continue;
        }
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            return i;
    }
    return size;
}

int32_t ReadLe32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// Collects the header units of a record, region by region, up to its picture data.
class Scanner {
public:
    Scanner(TStreamHeaderProbe::Codec codec, Headers& found) : codec(codec), found(found) {}

    // One region of start-code units; false once picture data was met (the record's headers
    // all came before it).
    bool Region(const uint8_t* data, int32_t size)
    {
        int32_t at = NextStartCode(data, size, 0);
        while (at + 3 < size) {
            const int32_t unit = at + 3;
            const int kind = KindOf(data[unit]);
            if (kind == kPicture)
                return false;
            const int32_t next = NextStartCode(data, size, unit + 1);
            if (kind >= 0) {
                // Zero bytes before the next start code are stuffing, not header.
                int32_t end = next;
                while (end > unit + 1 && data[end - 1] == 0)
                    --end;
                Append(found[static_cast<size_t>(kind)], data + unit, end - unit);
            }
            at = next;
        }
        return true;
    }

private:
    static constexpr int kPicture = -2, kOther = -1;

    // The header kind a unit's first byte (its NAL header or start code value) names,
    // kPicture for picture data, kOther for anything else.
    int KindOf(uint8_t code)
    {
        switch (codec) {
        case TStreamHeaderProbe::Codec::H264: {
            const int type = code & 0x1F;
            if (type == 7)
                return 0;   // sequence parameter set
            return type >= 1 && type <= 5 ? kPicture : kOther;
        }
        case TStreamHeaderProbe::Codec::Mpeg4:
            if (code == 0xB0)
                return 0;   // visual object sequence
            if (code == 0xB5)
                return 1;   // visual object
            if (code >= 0x20 && code <= 0x2F)
                return 2;   // video object layer
            return code == 0xB3 || code == 0xB6 ? kPicture : kOther;   // group of VOPs, VOP
        case TStreamHeaderProbe::Codec::Mpeg2:
            if (code == 0xB3) {
                inSequence = true;
                return 0;
            }
            if (code == 0xB5)
                return inSequence ? 0 : kOther;   // the sequence header's own extensions
            // A group of pictures, a picture or a slice.
            return code == 0xB8 || code <= 0xAF ? kPicture : kOther;
        }
        return kOther;
    }

    static void Append(std::vector<uint8_t>& to, const uint8_t* bytes, int32_t length)
    {
        const uint8_t size[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                 static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
        to.insert(to.end(), size, size + 4);
        to.insert(to.end(), bytes, bytes + length);
    }

    TStreamHeaderProbe::Codec codec;
    Headers& found;
    bool inSequence = false;   // MPEG-2: extensions now belong to the sequence header
};

// The H.264 record's regions: the parameter-set prefix's entries (when the first int32 is 1
// or 2, that many entries of an int32 length and one NAL unit behind its start code), then
// the access unit. False when the prefix runs past the payload: the wrapper refuses such a
// record, so it changes nothing.
bool ScanH264(Scanner& scanner, const uint8_t* data, int32_t size)
{
    const int32_t n = size >= 4 ? ReadLe32(data) : 0;
    if (n < 1 || n > 2) {
        scanner.Region(data, size);
        return true;
    }
    int64_t position = 4;
    int64_t starts[2] {}, lengths[2] {};
    for (int32_t i = 0; i < n; ++i) {
        if (position + 4 > size)
            return false;
        lengths[i] = ReadLe32(data + position);
        position += 4;
        if (lengths[i] < 0 || lengths[i] > size - position)
            return false;
        starts[i] = position;
        position += lengths[i];
    }
    for (int32_t i = 0; i < n; ++i) {
        if (!scanner.Region(data + starts[i], static_cast<int32_t>(lengths[i])))
            return true;
    }
    scanner.Region(data + position, static_cast<int32_t>(size - position));
    return true;
}

} // namespace

TStreamHeaderProbe::TStreamHeaderProbe(Codec codec) : codec(codec) {}

bool TStreamHeaderProbe::Changes(const uint8_t* data, int32_t size)
{
    if (!data || size <= 0)
        return false;
    Headers found;
    Scanner scanner(codec, found);
    if (codec == Codec::H264) {
        if (!ScanH264(scanner, data, size))
            return false;
    } else {
        scanner.Region(data, size);
    }
    bool changed = false;
    for (size_t k = 0; k < found.size(); ++k) {
        if (found[k].empty())
            continue;
        changed = changed || (!last[k].empty() && last[k] != found[k]);
        last[k] = std::move(found[k]);
    }
    return changed;
}
