#include "platform/gui/MessageBox.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/gui/Application.h"
#include "platform/gui/BoxPlacement.h"
#include "platform/gui/Style.h"
#include "platform/gui/TextWrap.h"

namespace {

constexpr int kMargin = 12;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;
// A line longer than this is hard to read; a narrower screen narrows it further.
constexpr int kReadableWidth = 560;
// Kept free above a box for a window manager's title bar.
constexpr int kTitleBar = 32;

// The width of a text as drawn. X gives widths in 16 bits: a text wider than 32,767 pixels (a
// path of some 4,000 characters) comes back as a width that wraps round, so the text is
// measured in pieces far narrower than that.
int TextWidth(const std::string& text)
{
    constexpr size_t kPiece = 256;
    double width = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = std::min(text.size(), at + kPiece);
        while (end > at + 1 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;   // not inside a character
        width += fl_width(text.c_str() + at, static_cast<int>(end - at));
        at = end;
    }
    return static_cast<int>(std::ceil(width));
}

// Lines drawn as they are: a label would take an '@' for a symbol and wrap only at spaces.
class TTextLines : public Fl_Widget {
public:
    TTextLines(int x, int y, int w, int h, std::vector<std::string> lines)
        : Fl_Widget(x, y, w, h), lines_(std::move(lines))
    {
    }

    void draw() override
    {
        fl_font(kFont, kFontSize);
        fl_color(FL_FOREGROUND_COLOR);
        const int height = fl_height();
        for (size_t i = 0; i < lines_.size(); ++i)
            fl_draw(lines_[i].c_str(), x(), y() + static_cast<int>(i) * height + height - fl_descent());
    }

private:
    std::vector<std::string> lines_;
};

} // namespace

void RunMessageBox(const AnsiString& title, const AnsiString& text)
{
    int sx, sy, sw, sh;
    Fl::screen_work_area(sx, sy, sw, sh);
    const int widest = std::max(kButtonWidth, std::min(kReadableWidth, sw - 2 * kMargin));

    fl_font(kFont, kFontSize);
    const auto wrap = [](const std::string& text, int width) { return WrapText(text, width, TextWidth); };
    std::vector<std::string> lines = wrap(text, widest);
    // A text taller than the screen takes room for a scroll bar beside it, and scrolls.
    const int room = std::max(fl_height(), sh - 3 * kMargin - kButtonHeight - kTitleBar);
    const bool scrolled = static_cast<int>(lines.size()) * fl_height() > room;
    const int scrollbar = scrolled ? Fl::scrollbar_size() : 0;
    if (scrolled)
        lines = wrap(text, std::max(1, widest - scrollbar));
    int textWidth = kButtonWidth;
    for (const std::string& line : lines)
        textWidth = std::max(textWidth, TextWidth(line) + 1);
    textWidth = std::min(textWidth, widest - scrollbar);
    const int textHeight = static_cast<int>(lines.size()) * fl_height();
    const int shownHeight = std::min(textHeight, room);

    const int w = textWidth + scrollbar + 2 * kMargin;
    const int h = kMargin + shownHeight + kMargin + kButtonHeight + kMargin;
    Fl_Double_Window window(w, h, title.c_str());
    window.labelsize(kFontSize);
    if (scrolled) {
        auto* scroll = new Fl_Scroll(kMargin, kMargin, textWidth + scrollbar, shownHeight);
        scroll->type(Fl_Scroll::VERTICAL);
        new TTextLines(kMargin, kMargin, textWidth, textHeight, lines);
        scroll->end();
    } else {
        new TTextLines(kMargin, kMargin, textWidth, textHeight, lines);
    }
    auto* ok = new Fl_Return_Button(w - kMargin - kButtonWidth, h - kMargin - kButtonHeight, kButtonWidth,
                                    kButtonHeight, "OK");
    ok->labelfont(kFont);
    ok->labelsize(kFontSize);
    ok->callback([](Fl_Widget* button, void*) { button->window()->hide(); });
    window.end();
    // Escape and the close button dismiss the box as OK does.
    window.callback([](Fl_Widget* box, void*) { box->hide(); });

    // A box opens while another waits for its OK (the run's end behind "you can not close"):
    // it goes beside the open ones, so that neither hides the other's text or button.
    static std::vector<Fl_Window*> openBoxes;   // GUI thread only, oldest first
    std::vector<TBoxArea> open;
    for (const Fl_Window* box : openBoxes)
        open.push_back({ box->x(), box->y(), box->w(), box->h() });
    const TBoxArea place = PlaceBox({ sx, sy, sw, sh }, w, h, open);
    window.position(place.x, place.y);
    window.set_modal();
    window.show();
    openBoxes.push_back(&window);
    const struct Registered {
        Fl_Window* box;
        ~Registered() { std::erase(openBoxes, box); }
    } registered { &window };
    Application->ModalLoop([&window] { return window.shown() != 0; });
}
