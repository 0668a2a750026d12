#include "lib/video/StreamHeaderProbe.h"

#include "lib/video/StartCodeUnits.h"

namespace {

using Headers = std::array<std::vector<uint8_t>, TStreamHeaderProbe::kKinds>;

// Collects the header units of a record, region by region, up to its picture data.
class Scanner {
public:
    Scanner(TStreamHeaderProbe::Codec codec, Headers& found) : codec(codec), found(found) {}

    // One region of start-code units; false once picture data was met (the record's headers
    // all came before it).
    bool Region(const uint8_t* data, int32_t size)
    {
        bool beforePicture = true;
        start_code::ForEachUnit(data, size, [&](const uint8_t* unit, int32_t length) {
            const int kind = KindOf(unit[0]);
            if (kind == kPicture)
                return beforePicture = false;
            if (kind >= 0) {
                // Zero bytes before the next start code are stuffing, not header.
                while (length > 1 && unit[length - 1] == 0)
                    --length;
                // An MPEG-4 layer is in force until the next: the last of a record's headers of a
                // kind is the one its pictures are decoded on (a file's own headers put before a
                // picture that carries them already repeat them).
                if (codec == TStreamHeaderProbe::Codec::Mpeg4)
                    found[static_cast<size_t>(kind)].clear();
                Append(found[static_cast<size_t>(kind)], unit, length);
            }
            return true;
        });
        return beforePicture;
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

// The H.264 record's regions in turn, up to its picture data. False when the record cannot be
// split: the wrapper refuses it, so it changes nothing.
bool ScanH264(Scanner& scanner, const uint8_t* data, int32_t size)
{
    start_code::H264Regions regions;
    if (!start_code::SplitH264Record(data, size, regions))
        return false;
    for (int i = 0; i < regions.count; ++i) {
        if (!scanner.Region(regions.region[i].data, regions.region[i].size))
            break;
    }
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
