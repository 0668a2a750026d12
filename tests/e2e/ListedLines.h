#pragma once
// The lines README.md lists for standard error, read from the README itself: a test holds the
// program's lines against what the user is told, so that "Nothing else" stays true.
#include <regex>
#include <string>
#include <vector>

namespace e2e {

// A line form as the README writes it (`Skipped record 17 of /rec/cam: ...`) and the lines it
// stands for: "..." any text, a number (17, 1:00:00, 0:00:09.960) any number or length (9283
// days 12:00:02), a path (from a '/' to a blank or quote) any path.
struct LineForm {
    std::string text;
    std::regex pattern;
};

// The forms of the README's list that begins "Standard error carries the rest" and ends before
// "Nothing else": in its bullets, every span in backticks that starts with a capital letter or
// with "..." (the others are parts of lines: `0 of 0`, a reason after "Convert failed: ").
const std::vector<LineForm>& ListedLineForms();

// The line as the README's forms write it: the closing line and the "... and 1 more" lines say
// a count of one in the singular (`1 frame written`, `1 of 1 recording could not be read`,
// `... and 1 more record of /rec/cam out of order`), their forms the plural.
std::string AsListed(const std::string& line);

// The index of the form the line has in ListedLineForms(); -1 when it has none.
int ListedFormOf(const std::string& line);

} // namespace e2e
