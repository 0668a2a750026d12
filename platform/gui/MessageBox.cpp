#include "platform/gui/MessageBox.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>
#include <algorithm>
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
    const std::vector<std::string> lines =
        WrapText(text, widest, [](const std::string& piece) { return static_cast<int>(fl_width(piece.c_str())); });
    int textWidth = kButtonWidth;
    for (const std::string& line : lines)
        textWidth = std::max(textWidth, static_cast<int>(fl_width(line.c_str())) + 1);
    textWidth = std::min(textWidth, widest);
    const int textHeight = static_cast<int>(lines.size()) * fl_height();

    const int w = textWidth + 2 * kMargin;
    const int h = kMargin + textHeight + kMargin + kButtonHeight + kMargin;
    Fl_Double_Window window(w, h, title.c_str());
    window.labelsize(kFontSize);
    new TTextLines(kMargin, kMargin, textWidth, textHeight, lines);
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
