/*
 * Matches lines of standard error against the forms the README lists for them. The README's
 * bullets are joined to one line each, their quoted spans become regular expressions, and the list
 * is built once and kept. A line to look up first gets the plural wording of the list, then is
 * tried against the forms in README order.
 */
#include "tests/e2e/ListedLines.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace e2e {

namespace {

std::string PatternOf(const std::string& form)
{
    std::string pattern;
    for (size_t i = 0; i < form.size();) {
        const auto c = static_cast<unsigned char>(form[i]);
        // A digit after a letter, digit or underscore is part of a word and stays literal: the
        // form "H264" matches only "H264".
        const bool wordBefore = i > 0 && (std::isalnum(static_cast<unsigned char>(form[i - 1])) || form[i - 1] == '_');
        if (form.compare(i, 3, "...") == 0) {
            pattern += ".*";
            i += 3;
        } else if (c == '/') {
            // The form's path ends at a colon, but the pattern may run over one and backtrack, so
            // paths holding colons match and paths holding spaces do not.
            pattern += "/[^\\s\"]*";
            while (i < form.size() && !std::isspace(static_cast<unsigned char>(form[i])) && form[i] != '"' &&
                   form[i] != ':')
                ++i;
        } else if (std::isdigit(c) && !wordBefore) {
            pattern += "(?:\\d+ days? )?\\d+(?:[:.]\\d+)*";   // a length may hold days
            // A colon or point belongs to the number only before another digit: in "12:30: " the
            // last colon stays literal.
            while (i < form.size() && (std::isdigit(static_cast<unsigned char>(form[i])) ||
                                       ((form[i] == ':' || form[i] == '.') && i + 1 < form.size() &&
                                        std::isdigit(static_cast<unsigned char>(form[i + 1])))))
                ++i;
        } else {
            if (std::string("^$\\.*+?()[]{}|").find(form[i]) != std::string::npos)
                pattern += '\\';
            pattern += form[i];
            ++i;
        }
    }
    return pattern;
}

// The README's list of standard error, each bullet on one line.
std::vector<std::string> ListBullets()
{
    std::ifstream in(std::string(LUMO_SOURCE_DIR) + "/README.md");
    std::vector<std::string> bullets;
    bool inList = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("Standard error carries the rest"))
            inList = true;
        else if (line.starts_with("Nothing else"))
            break;
        else if (inList && line.starts_with("- "))
            bullets.push_back(line.substr(2));
        else if (inList && line.starts_with("  ") && !bullets.empty())
            bullets.back() += " " + line.substr(line.find_first_not_of(' '));
    }
    return bullets;
}

std::vector<LineForm> ReadForms()
{
    std::vector<LineForm> forms;
    for (const std::string& bullet : ListBullets()) {
        // Backquotes are taken in pairs, so the search resumes after the closing one; an unpaired
        // one ends the bullet.
        for (size_t open = bullet.find('`'); open != std::string::npos; open = bullet.find('`', open + 1)) {
            const size_t close = bullet.find('`', open + 1);
            if (close == std::string::npos)
                break;
            const std::string span = bullet.substr(open + 1, close - open - 1);
            if (!span.empty() && (std::isupper(static_cast<unsigned char>(span[0])) || span.starts_with("...")))
                forms.push_back({ span, std::regex(PatternOf(span)) });
            open = close;
        }
    }
    return forms;
}

} // namespace

const std::vector<LineForm>& ListedLineForms()
{
    static const std::vector<LineForm> forms = ReadForms();
    return forms;
}

std::string AsListed(const std::string& line)
{
    // The \D keeps counts such as 21 from being taken for a lone 1: ": 1 frame " becomes ": 1
    // frames ", while "21 frame " stays.
    static const std::regex one("(\\D1) (frame|damaged record|damaged picture|recording) ");
    static const std::regex oneMore("^(\\.\\.\\. and 1 more) (step|record|gap) of ");
    static const std::regex oneMoreRecording("^(\\.\\.\\. and 1 more) recording starts at its ");
    if (line.starts_with("Converting ended: "))
        return std::regex_replace(line, one, "$1 $2s ");
    return std::regex_replace(std::regex_replace(line, oneMore, "$1 $2s of "), oneMoreRecording,
                              "$1 recordings start at their ");
}

// The whole line must match; where several forms do, the first one's index is returned, and -1
// where none does.
int ListedFormOf(const std::string& line)
{
    const std::string listed = AsListed(line);
    const std::vector<LineForm>& forms = ListedLineForms();
    for (size_t k = 0; k < forms.size(); ++k)
        if (std::regex_match(listed, forms[k].pattern))
            return static_cast<int>(k);
    return -1;
}

} // namespace e2e
