/*
 * Cuts the bytes of an elementary stream into pictures and tells of each whether it is a key
 * picture and how it is coded. SplitStream picks the splitter by codec. Those for H.264, MPEG-4
 * and MPEG-2 walk the start codes once, collecting cut positions and, in step with them, what they
 * learn of each picture; CutAt then copies the bytes between cuts and the findings are laid on the
 * pictures by index. H.263 reads its headers after cutting, and JPEG follows its markers instead.
 * No state is kept between calls.
 */
#include "tools/pack/ElementaryStream.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "tools/pack/BitReader.h"

namespace Lumo::Pack {
namespace {

std::string Lower(std::string s)
{
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char above 127 may be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::vector<TPicture> CutAt(const std::vector<uint8_t>& d, const std::vector<size_t>& cuts)
{
    // The first picture starts at byte 0 and the last runs to the end, so no byte is lost: cuts 0,
    // 40 and 90 in 120 bytes give 40, 50 and 30 bytes. Callers match the result to their own lists
    // by index, so cuts must ascend strictly; an empty range is dropped and would shift those
    // after it. The key flag and coding set here are placeholders for the caller to replace.
    std::vector<TPicture> pictures;
    for (size_t k = 0; k < cuts.size(); ++k) {
        const size_t from = k == 0 ? 0 : cuts[k];
        const size_t to = k + 1 < cuts.size() ? cuts[k + 1] : d.size();
        if (to > from)
            pictures.push_back({std::vector<uint8_t>(d.begin() + from, d.begin() + to), false, TCodingType::Predicted});
    }
    return pictures;
}

// A 4-byte start code's leading zero belongs to the next unit.
size_t WithLeadingZero(const std::vector<uint8_t>& d, size_t at)
{
    return at > 0 && d[at - 1] == 0 ? at - 1 : at;
}

// An SEI unit's payload holds a recovery point message: the pictures from the one it goes
// with on decode without any before them.
bool HoldsRecoveryPoint(const std::vector<uint8_t>& sei)
{
    // Messages up to the last byte that is not zero, which holds the stop bit.
    size_t last = sei.size();
    while (last > 0 && sei[last - 1] == 0)
        --last;
    size_t i = 0;
    // An SEI type or size is a run of 0xFF bytes, each adding 255, and one last smaller byte: FF
    // FF 05 is 515. SIZE_MAX says the data ended first.
    const auto value = [&]() {
        size_t v = 0;
        while (i < sei.size() && sei[i] == 0xFF)
            v += sei[i++];
        return i < sei.size() ? v + sei[i++] : SIZE_MAX;
    };
    while (i + 1 < last) {
        const size_t type = value();
        const size_t size = value();
        if (type == SIZE_MAX || size == SIZE_MAX)
            return false;
        // The type alone decides, before the size is held against the data, so a recovery point
        // message cut short still counts.
        if (type == 6)
            return true;
        // Compared by subtraction, since i is at most sei.size() here, while i + size could
        // overflow.
        if (size > sei.size() - i)
            return false;
        i += size;
    }
    return false;
}

// A slice unit's slice is I or SI.
bool IntraSlice(const std::vector<uint8_t>& header)
{
    TBits bits(header.data(), header.size());
    UnsignedGolomb(bits);   // first_mb_in_slice
    const uint32_t type = UnsignedGolomb(bits);
    // Slice types 5 to 9 repeat 0 to 4 and add that the whole picture's slices are of that type,
    // hence the remainder: 2 and 7 are I, 4 and 9 are SI.
    return type != UINT32_MAX && (type % 5 == 2 || type % 5 == 4);
}

}  // namespace

std::optional<TCodec> CodecFromName(const std::string& name)
{
    const std::string n = Lower(name);
    if (n == "jpeg" || n == "jpg" || n == "mjpeg")
        return TCodec::Jpeg;
    if (n == "h264" || n == "264" || n == "avc")
        return TCodec::H264;
    if (n == "mpeg4" || n == "m4v")
        return TCodec::Mpeg4;
    if (n == "h263" || n == "263")
        return TCodec::H263;
    if (n == "mpeg2" || n == "m2v")
        return TCodec::Mpeg2;
    if (n == "raw")
        return TCodec::Raw;
    return std::nullopt;
}

namespace {

// The extensions the codec is told by, the usual first.
constexpr struct {
    const char* extension;
    TCodec codec;
} kExtensions[] = {
    {"jpg", TCodec::Jpeg},   {"jpeg", TCodec::Jpeg},   {"mjpeg", TCodec::Jpeg}, {"mjpg", TCodec::Jpeg},
    {"h264", TCodec::H264},  {"264", TCodec::H264},    {"m4v", TCodec::Mpeg4},  {"mpeg4", TCodec::Mpeg4},
    {"cmp", TCodec::Mpeg4},  {"h263", TCodec::H263},   {"263", TCodec::H263},   {"m2v", TCodec::Mpeg2},
    {"mpv", TCodec::Mpeg2},  {"mpeg2", TCodec::Mpeg2},
};

}  // namespace

std::optional<TCodec> CodecFromFileName(const std::string& fileName)
{
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos)
        return std::nullopt;
    // Only the last dot counts: "clip.old.M4V" gives "m4v". Where that dot is in a folder's name,
    // the rest holds a path separator and matches nothing in the table.
    const std::string ext = Lower(fileName.substr(dot + 1));
    for (const auto& e : kExtensions)
        if (ext == e.extension)
            return e.codec;
    return std::nullopt;
}

std::string ExtensionsOf(TCodec codec)
{
    // Raw has no row in the table, so its list is empty.
    std::string list;
    for (const auto& e : kExtensions)
        if (e.codec == codec)
            list += (list.empty() ? "." : " .") + std::string(e.extension);
    return list;
}

std::vector<TPicture> SplitJpegStream(const std::vector<uint8_t>& d)
{
    std::vector<TPicture> pictures;
    size_t i = 0;
    while (i + 1 < d.size()) {
        // Bytes between pictures are skipped here, where the splitters that use CutAt keep them
        // with a picture.
        if (!(d[i] == 0xFF && d[i + 1] == 0xD8)) {
            ++i;
            continue;
        }
        const size_t start = i;
        size_t p = i + 2;
        bool ended = false;
        // Marker segments until EOI; entropy-coded data after each SOS runs to the next
        // marker that is neither a stuffed zero nor a restart marker.
        while (p + 1 < d.size() && !ended) {
            if (d[p] != 0xFF) {
                ++p;
                continue;
            }
            const uint8_t m = d[p + 1];
            // A marker may be preceded by fill bytes of 0xFF; one step lets the last of them begin
            // the marker.
            if (m == 0xFF) {
                ++p;
                continue;
            }
            if (m == 0xD9) {
                p += 2;
                ended = true;
                break;
            }
            // These stand alone, without a length, so reading one after them would jump to a wrong
            // place.
            if (m == 0x00 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) {
                p += 2;
                continue;
            }
            if (p + 3 >= d.size())
                break;
            // The length counts its own two bytes but not the marker: FF E1 00 10 moves p by 18.
            // Jumping over the segment whole keeps the end marker of a thumbnail inside it from
            // ending the picture.
            const size_t length = (size_t{d[p + 2]} << 8) | d[p + 3];
            p += 2 + length;
        }
        // A segment's length may point past the data. The end is still at least two bytes after
        // the start, so the outer loop moves on.
        const size_t end = std::min(p, d.size());
        pictures.push_back({std::vector<uint8_t>(d.begin() + start, d.begin() + end), true, TCodingType::Intra});
        i = end;
    }
    return pictures;
}

std::vector<std::vector<uint8_t>> SplitNalUnits(const std::vector<uint8_t>& d)
{
    std::vector<std::vector<uint8_t>> units;
    const auto at = StartCodes(d);
    for (size_t k = 0; k < at.size(); ++k) {
        const size_t from = at[k] + 3;
        size_t to = k + 1 < at.size() ? at[k + 1] : d.size();
        // Trimming takes nothing from a unit, as a NAL unit does not end in a zero byte.
        while (to > from && d[to - 1] == 0)
            --to;   // trailing zeros and the next 4-byte start code's leading zero
        if (to > from)
            units.emplace_back(d.begin() + from, d.begin() + to);
    }
    return units;
}

std::vector<TPicture> SplitH264(const std::vector<uint8_t>& d)
{
    const auto at = StartCodes(d);
    std::vector<size_t> cuts;
    // What makes an access unit a key picture: an IDR slice, or I slices with a recovery
    // point (x264's open-GOP key pictures): either can start a stream.
    struct Unit {
        bool idr = false;
        bool recoveryPoint = false;
        bool intra = false;
    };
    std::vector<Unit> units;
    bool haveVcl = false;
    for (size_t k = 0; k < at.size(); ++k) {
        const size_t nal = at[k] + 3;
        if (nal >= d.size())
            break;
        const size_t end = k + 1 < at.size() ? at[k + 1] : d.size();
        const int type = d[nal] & 0x1F;
        const bool vcl = type >= 1 && type <= 5;
        // first_mb_in_slice is ue(v): 0 exactly when its first bit is 1.
        const bool firstSlice = vcl && nal + 1 < d.size() && (d[nal + 1] & 0x80);
        const bool opens = type == 6 || type == 7 || type == 8 || type == 9 || (type >= 14 && type <= 18) || firstSlice;
        // Only the first opening unit after a slice cuts. In SPS, PPS, IDR slice, P slice, the PPS
        // and the IDR slice join the SPS, as no slice came before them, and the P slice begins the
        // second picture if its first macroblock is 0; otherwise it is a further slice of the
        // first.
        if (cuts.empty() || (haveVcl && opens)) {
            cuts.push_back(cuts.empty() ? 0 : WithLeadingZero(d, at[k]));
            units.emplace_back();
            haveVcl = false;
        }
        if (firstSlice)
            units.back().intra = IntraSlice(Payload(d, nal + 1, end, 16));
        if (vcl)
            haveVcl = true;
        if (type == 5)
            units.back().idr = true;
        // The whole unit is searched, since a recovery point may follow other messages in it.
        if (type == 6 && HoldsRecoveryPoint(Payload(d, nal + 1, end, end - nal)))
            units.back().recoveryPoint = true;
    }
    auto pictures = CutAt(d, cuts);
    for (size_t k = 0; k < pictures.size() && k < units.size(); ++k) {
        // A recovery point alone is not enough: streams with gradual intra refresh send one with P
        // slices, which a decoder cannot start at cleanly.
        pictures[k].key = units[k].idr || (units[k].recoveryPoint && units[k].intra);
        pictures[k].coding = pictures[k].key ? TCodingType::Intra : TCodingType::Predicted;
    }
    return pictures;
}

std::vector<TPicture> SplitMpeg4(const std::vector<uint8_t>& d)
{
    const auto at = StartCodes(d);
    std::vector<size_t> cuts;
    std::vector<TCodingType> coding;
    bool haveVop = false;
    for (size_t k = 0; k < at.size(); ++k) {
        if (at[k] + 3 >= d.size())
            break;
        const uint8_t code = d[at[k] + 3];
        // 0xB1 ends a visual object sequence, so it stays with the picture before it; another code
        // after a VOP belongs to the next picture.
        if (cuts.empty() || (haveVop && code != 0xB1)) {
            cuts.push_back(cuts.empty() ? 0 : at[k]);
            coding.push_back(TCodingType::Predicted);
            haveVop = false;
        }
        if (code == 0xB6) {
            haveVop = true;
            // The VOP type is the top two bits after the start code: 0 is I, 1 P, 2 B and 3 a
            // sprite, which counts as predicted, as does a VOP cut off here. A byte of 0x9F gives
            // 2.
            const int type = at[k] + 4 < d.size() ? d[at[k] + 4] >> 6 : 1;
            coding.back() = type == 0 ? TCodingType::Intra : type == 2 ? TCodingType::Bidirectional : TCodingType::Predicted;
        }
    }
    auto pictures = CutAt(d, cuts);
    for (size_t k = 0; k < pictures.size() && k < coding.size(); ++k) {
        pictures[k].coding = coding[k];
        pictures[k].key = coding[k] == TCodingType::Intra;
    }
    return pictures;
}

std::vector<TPicture> SplitH263(const std::vector<uint8_t>& d)
{
    std::vector<size_t> cuts;
    for (size_t i = 0; i + 3 <= d.size(); ++i) {
        // The picture start code is 22 bits, so its third byte holds only six of them; the mask
        // leaves out the low two, which begin the temporal reference.
        if (d[i] == 0 && d[i + 1] == 0 && (d[i + 2] & 0xFC) == 0x80) {
            cuts.push_back(cuts.empty() ? 0 : i);
            i += 2;
        }
    }
    auto pictures = CutAt(d, cuts);
    for (auto& picture : pictures) {
        // Find the PSC again (the first picture may carry leading bytes).
        size_t p = 0;
        const auto& b = picture.bytes;
        while (p + 3 <= b.size() && !(b[p] == 0 && b[p + 1] == 0 && (b[p + 2] & 0xFC) == 0x80))
            ++p;
        TBits bits(b.data() + p, b.size() - p);
        bits.Skip(22 + 8 + 5);   // PSC, TR, PTYPE bits 1 to 5
        const uint32_t format = bits.Get(3);
        bool intra = false;
        // Format 7 announces the extended header, where the type is a three-bit field; otherwise
        // the next bit alone tells INTRA (0) from INTER.
        if (format != 7) {
            intra = bits.Get(1) == 0;
        } else {
            const uint32_t ufep = bits.Get(3);
            // Only with a UFEP of 1 does the 18-bit optional part stand before the picture type.
            if (ufep == 1)
                bits.Skip(18);
            const uint32_t type = bits.Get(3);
            intra = type == 0 || type == 4;   // I or EI
        }
        picture.key = intra;
        picture.coding = intra ? TCodingType::Intra : TCodingType::Predicted;
    }
    return pictures;
}

std::vector<TPicture> SplitMpeg2(const std::vector<uint8_t>& d)
{
    const auto at = StartCodes(d);
    std::vector<size_t> cuts;
    std::vector<TCodingType> coding;
    std::vector<bool> second;
    bool havePicture = false;
    int openField = 0;   // the parity (1 top, 2 bottom) of a first field whose pair is open
    for (size_t k = 0; k < at.size(); ++k) {
        if (at[k] + 3 >= d.size())
            break;
        const uint8_t code = d[at[k] + 3];
        const bool opens = code == 0xB3 || code == 0xB8 || code == 0x00;
        // Headers gather in front of their picture: in B3, B8, 00, slices, 00, only the last code
        // cuts. Extensions, user data and a sequence end code open nothing and stay with the
        // current picture.
        if (cuts.empty() || (havePicture && opens)) {
            cuts.push_back(cuts.empty() ? 0 : at[k]);
            coding.push_back(TCodingType::Predicted);
            second.push_back(false);
            havePicture = false;
        }
        const size_t p = at[k] + 4;
        if (code == 0x00) {
            havePicture = true;
            // The type follows a ten-bit temporal reference, so it is bits 5 to 3 of the second
            // byte: 0x18 gives 3, a B picture.
            const int type = p + 1 < d.size() ? ((d[p + 1] >> 3) & 7) : 2;
            coding.back() = type == 1 ? TCodingType::Intra : type == 3 ? TCodingType::Bidirectional : TCodingType::Predicted;
        } else if (code == 0xB5 && havePicture && p + 3 < d.size() && (d[p] >> 4) == 8) {
            // The picture coding extension: a frame (3) closes any open pair.
            const int structure = d[p + 2] & 3;
            const bool field = structure == 1 || structure == 2;
            // A second field needs an open first field of the other parity. Top, bottom, top,
            // bottom marks the second and fourth; top, top marks neither, and the later top
            // becomes the open one.
            second.back() = field && openField != 0 && openField != structure;
            openField = field && !second.back() ? structure : 0;
        }
    }
    auto pictures = CutAt(d, cuts);
    for (size_t k = 0; k < pictures.size() && k < coding.size(); ++k) {
        pictures[k].coding = coding[k];
        pictures[k].key = coding[k] == TCodingType::Intra;
        pictures[k].secondField = second[k];
    }
    return pictures;
}

std::vector<TPicture> SplitStream(TCodec codec, const std::vector<uint8_t>& data)
{
    switch (codec) {
    case TCodec::Jpeg: return SplitJpegStream(data);
    case TCodec::H264: return SplitH264(data);
    case TCodec::Mpeg4: return SplitMpeg4(data);
    case TCodec::H263: return SplitH263(data);
    case TCodec::Mpeg2: return SplitMpeg2(data);
    case TCodec::Raw: break;
    }
    // Raw data is not looked into, and even empty data gives one picture.
    return {TPicture{data, true, TCodingType::Intra}};
}

uint8_t DefaultFrameType(TCodec codec, const TPicture& picture)
{
    switch (codec) {
    case TCodec::Jpeg:
    case TCodec::Raw: return 0;
    case TCodec::Mpeg4: return picture.key ? 3 : 4;
    case TCodec::H263: return picture.key ? 5 : 6;
    case TCodec::H264: return picture.key ? 7 : 8;
    case TCodec::Mpeg2:
        // MPEG-2 goes by the coding rather than the key flag, which could not tell P from B.
        return picture.coding == TCodingType::Intra ? 9 : picture.coding == TCodingType::Bidirectional ? 11 : 10;
    }
    return 0;
}

}  // namespace Lumo::Pack
