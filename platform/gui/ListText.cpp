#include "platform/gui/ListText.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

bool IsControl(uint32_t c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// Well-formed UTF-8 with no control character.
bool IsUtf8Text(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and code points beyond Unicode are no UTF-8.
        static constexpr uint32_t Least[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (c < Least[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF || IsControl(c))
            return false;
        i += length;
    }
    return true;
}

// UTF-16 (without its byte-order mark) as UTF-8; false when it is no well-formed text.
bool Utf16ToUtf8(const std::string& bytes, bool bigEndian, std::string& text)
{
    if (bytes.size() % 2 != 0)
        return false;
    text.clear();
    const auto unit = [&](size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<uint32_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    for (size_t i = 0; i < bytes.size(); i += 2) {
        uint32_t c = unit(i);
        if (c >= 0xDC00 && c <= 0xDFFF)
            return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 2 >= bytes.size())
                return false;
            const uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        if (IsControl(c))
            return false;
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (c >> 18));
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return true;
}

} // namespace

TListText DecodeListText(std::string& bytes)
{
    for (const bool bigEndian : { false, true }) {
        if (bytes.starts_with(bigEndian ? "\xFE\xFF" : "\xFF\xFE")) {
            std::string text;
            if (!Utf16ToUtf8(bytes.substr(2), bigEndian, text))
                return TListText::NotText;
            bytes = std::move(text);
            return TListText::Text;
        }
    }
    // A byte-order mark is no part of a name.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.erase(0, 3);
    if (IsUtf8Text(bytes))
        return TListText::Text;
    if (std::none_of(bytes.begin(), bytes.end(), [](char c) { return IsControl(static_cast<unsigned char>(c)); }))
        return TListText::NotUtf8;   // bytes above 127 that are no UTF-8: another 8-bit encoding
    // UTF-16 that lost its byte-order mark: well formed, and mostly characters of one byte in
    // UTF-8 (names of files), where other data read so gives characters of all kinds.
    for (const bool bigEndian : { false, true }) {
        std::string text;
        if (bytes.find('\0') != std::string::npos && Utf16ToUtf8(bytes, bigEndian, text) &&
            2 * std::count_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }) >=
                static_cast<std::ptrdiff_t>(bytes.size() / 2))
            return TListText::NotUtf8;
    }
    return TListText::NotText;
}
