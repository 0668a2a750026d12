#include "platform/gui/TextWrap.h"

#include <algorithm>
#include <sstream>
#include <string_view>

namespace {

bool ContinuesCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t NextCharacter(const std::string& word, size_t at)
{
    ++at;
    while (at < word.size() && ContinuesCharacter(word[at]))
        ++at;
    return at;
}

bool IsSeparator(char c)
{
    switch (c) {
    case '/': case '\\': case '-': case '_': case '.': case ',': case ';': case ':': case ' ':
        return true;
    default:
        return false;
    }
}

// How much of a word too wide for a line goes on the line.
size_t FirstPieceOf(const std::string& word, int maxWidth, const TTextMeasure& measure)
{
    size_t fits = NextCharacter(word, 0);   // at least one character, wide or not
    for (size_t next = NextCharacter(word, fits); next <= word.size() && measure(word.substr(0, next)) <= maxWidth;
         next = NextCharacter(word, next))
        fits = next;
    // After the last '/' of the piece, so that a path breaks between its folders and the rest
    // starts with a name (not after one that only opens the word: that line would hold nothing);
    // else after the last other separator in its second half.
    for (size_t at = fits; at > 1; --at)
        if (word[at - 1] == '/' && word.find_first_not_of("/\"") < at - 1)
            return at;
    for (size_t at = fits; at > fits / 2; --at)
        if (IsSeparator(word[at - 1]))
            return at;
    return fits;
}

constexpr std::string_view Blanks = " \t";

// A piece of a line without the blanks it ends with.
std::string Trimmed(std::string text)
{
    text.erase(text.find_last_not_of(Blanks) + 1);
    return text;
}

// What lies between blanks; but a quoted path ("/rec/front door/cam.Video.data") is one word,
// blanks and all, up to the first blank after its closing quote: where it does not fit, it is
// broken after a '/' as a path, not at a blank inside a folder's name.
std::vector<std::string> WordsOf(const std::string& paragraph)
{
    std::vector<std::string> words;
    for (size_t at = paragraph.find_first_not_of(Blanks); at != std::string::npos; at = paragraph.find_first_not_of(Blanks, at)) {
        size_t end = paragraph.find_first_of(Blanks, at);
        if (paragraph.compare(at, 2, "\"/") == 0)
            if (const size_t close = paragraph.find('"', at + 2); close != std::string::npos)
                end = paragraph.find_first_of(Blanks, close);
        end = std::min(end, paragraph.size());
        words.push_back(paragraph.substr(at, end - at));
        at = end;
    }
    return words;
}

void WrapParagraph(const std::string& paragraph, int maxWidth, const TTextMeasure& measure,
                   std::vector<std::string>& lines)
{
    std::string line;
    for (std::string word : WordsOf(paragraph)) {
        if (!line.empty() && measure(line + ' ' + word) <= maxWidth) {
            line += ' ' + word;
            continue;
        }
        if (!line.empty())
            lines.push_back(line);
        while (measure(word) > maxWidth && NextCharacter(word, 0) < word.size()) {
            const size_t piece = FirstPieceOf(word, maxWidth, measure);
            lines.push_back(Trimmed(word.substr(0, piece)));
            word.erase(0, word.find_first_not_of(Blanks, piece));
        }
        line = word;
    }
    lines.push_back(line);
}

} // namespace

std::vector<std::string> WrapText(const std::string& text, int maxWidth, const TTextMeasure& measure)
{
    std::vector<std::string> lines;
    std::istringstream paragraphs(text);
    for (std::string paragraph; std::getline(paragraphs, paragraph);)
        WrapParagraph(paragraph, maxWidth, measure, lines);
    if (lines.empty())
        lines.emplace_back();
    return lines;
}
