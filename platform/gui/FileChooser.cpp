#include "platform/gui/FileChooser.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_draw.H>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "platform/gui/Application.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Style.h"

namespace fs = std::filesystem;

namespace {

struct TEntry {
    std::string name;
    bool folder = false;
};

// The digits from at on, without leading zeros; at is moved past them.
std::string_view Number(const std::string& s, size_t& at)
{
    const size_t end = std::min(s.find_first_not_of("0123456789", at), s.size());
    size_t first = at;
    while (first + 1 < end && s[first] == '0')
        ++first;
    at = end;
    return std::string_view(s).substr(first, end - first);
}

// As people sort names: letters without regard to case, numbers by their value (cam2 before
// cam10); names that differ only so, by their bytes.
bool NaturalLess(const std::string& a, const std::string& b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
        if (std::isdigit(ca) && std::isdigit(cb)) {
            const std::string_view na = Number(a, i), nb = Number(b, j);
            if (na.size() != nb.size())
                return na.size() < nb.size();
            if (na != nb)
                return na < nb;
            continue;
        }
        if (std::tolower(ca) != std::tolower(cb))
            return std::tolower(ca) < std::tolower(cb);
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    return a < b;
}

// The folder without a trailing separator, so that its parent is the folder above.
fs::path FolderPath(const fs::path& folder)
{
    fs::path tidy = folder.lexically_normal();
    if (!tidy.has_filename() && tidy.has_relative_path())
        tidy = tidy.parent_path();
    return tidy;
}

// Rows as tall as the rows of the chooser FLTK draws.
class TNameList : public Fl_Browser {
public:
    using Fl_Browser::Fl_Browser;

protected:
    int item_height(void* item) const override { return std::max(16, Fl_Browser::item_height(item)); }
};

// A folder's path on one line: its end, where the folder's own name is, and "…" before it where
// the whole is too long.
class TPathLine : public Fl_Box {
public:
    TPathLine(int x, int y, int w, int h, const char* label) : Fl_Box(FL_DOWN_BOX, x, y, w, h, label)
    {
        color(FL_BACKGROUND2_COLOR);
        align(FL_ALIGN_LEFT);
    }

    void Show(std::string path)
    {
        path_ = std::move(path);
        redraw();
    }

protected:
    void draw() override
    {
        draw_box();
        draw_label();
        fl_font(kFont, kFontSize);
        fl_color(FL_FOREGROUND_COLOR);
        const int left = x() + Fl::box_dx(box()) + 2, room = w() - Fl::box_dw(box()) - 4;
        const char* const ellipsis = "\u2026";
        size_t from = path_.size();
        while (from > 0) {
            size_t before = from - 1;
            while (before > 0 && (static_cast<unsigned char>(path_[before]) & 0xC0) == 0x80)
                --before;
            const int width = static_cast<int>(fl_width(path_.c_str() + before, static_cast<int>(path_.size() - before)));
            if (width > room - (before > 0 ? static_cast<int>(fl_width(ellipsis)) : 0))
                break;
            from = before;
        }
        const std::string shown = (from > 0 ? std::string(ellipsis) : std::string()) + path_.substr(from);
        fl_push_clip(x() + Fl::box_dx(box()), y() + Fl::box_dy(box()), w() - Fl::box_dw(box()), h() - Fl::box_dh(box()));
        fl_draw(shown.c_str(), static_cast<int>(shown.size()), left, y() + (h() + fl_height()) / 2 - fl_descent());
        fl_pop_clip();
    }

private:
    std::string path_;
};

class TChooser {
public:
    TChooser(const TFileChooserSetup& setup, const fs::path& start);
    std::vector<std::string> Run();
    const fs::path& Folder() const { return folder_; }

private:
    // Lists the folder and shows it; false, with a box when said, where it cannot be listed.
    bool Enter(const fs::path& folder, bool say = true);
    // The entry of a list line; null for "../" and beyond the list.
    const TEntry* EntryAt(int line) const;
    bool IsParentLine(int line) const { return hasParent_ && line == 1; }
    void Clicked();
    void Edited();
    void Accept();

    const TFileChooserSetup& setup_;
    fs::path folder_;
    std::vector<TEntry> entries_;
    bool hasParent_ = false;
    std::vector<std::string> chosen_;
    Fl_Double_Window window_ { 490, 380 };
    TPathLine* where_ = nullptr;
    TNameList* list_ = nullptr;
    Fl_Input* name_ = nullptr;
};

TChooser::TChooser(const TFileChooserSetup& setup, const fs::path& start) : setup_(setup), folder_(start)
{
    window_.copy_label(setup.title.c_str());
    window_.labelsize(kFontSize);
    where_ = new TPathLine(65, 10, 415, 25, "Folder:");
    list_ = new TNameList(10, 45, 470, 250);
    name_ = new Fl_Input(80, 305, 400, 25, "Filename:");
    auto* shows = new Fl_Box(10, 345, 295, 25);
    shows->copy_label(("Shows: " + setup.shows).c_str());
    shows->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    auto* ok = new Fl_Return_Button(313, 345, 85, 25, "OK");
    auto* cancel = new Fl_Button(408, 345, 72, 25, "Cancel");
    window_.end();
    for (Fl_Widget* w : { static_cast<Fl_Widget*>(where_), static_cast<Fl_Widget*>(list_), static_cast<Fl_Widget*>(name_),
                          static_cast<Fl_Widget*>(shows), static_cast<Fl_Widget*>(ok), static_cast<Fl_Widget*>(cancel) }) {
        w->labelfont(kFont);
        w->labelsize(kFontSize);
    }
    name_->textfont(kFont);
    name_->textsize(kFontSize);
    list_->textfont(kFont);
    list_->textsize(kFontSize);
    list_->type(setup.multiple ? FL_MULTI_BROWSER : FL_HOLD_BROWSER);
    list_->format_char(0);   // a name is text as it stands, "@" and all
    list_->column_char(0);
    list_->when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED | FL_WHEN_ENTER_KEY);
    list_->callback([](Fl_Widget*, void* chooser) { static_cast<TChooser*>(chooser)->Clicked(); }, this);
    name_->when(FL_WHEN_CHANGED | FL_WHEN_ENTER_KEY_ALWAYS);
    name_->callback([](Fl_Widget*, void* chooser) { static_cast<TChooser*>(chooser)->Edited(); }, this);
    ok->callback([](Fl_Widget*, void* chooser) { static_cast<TChooser*>(chooser)->Accept(); }, this);
    cancel->callback([](Fl_Widget* w, void*) { w->window()->hide(); });
    window_.callback([](Fl_Widget* w, void*) { w->hide(); });   // Escape, the close button
    window_.resizable(list_);
    window_.size_range(window_.w(), window_.h());

    // Where the start cannot be listed (a folder removed or locked meanwhile), the nearest
    // folder above it that can.
    for (fs::path at = FolderPath(start); !Enter(at, false) && at != at.parent_path();)
        at = at.parent_path();
}

bool TChooser::Enter(const fs::path& folder, bool say)
{
    const fs::path to = FolderPath(folder);
    std::error_code ec;
    fs::directory_iterator it(to, ec);
    if (ec) {
        if (say)
            ShowMessage("\"" + to.string() + "\"" + UnreachableReason(ec));
        return false;
    }
    std::vector<TEntry> found;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with('.'))
            continue;   // hidden
        std::error_code statusError;
        const bool folder = it->is_directory(statusError);
        if (folder || setup_.lists(name))
            found.push_back({ name, folder });
    }
    std::sort(found.begin(), found.end(), [](const TEntry& a, const TEntry& b) { return NaturalLess(a.name, b.name); });

    folder_ = to;
    entries_ = std::move(found);
    hasParent_ = folder_.has_relative_path();
    list_->clear();
    if (hasParent_)
        list_->add("../");
    for (const TEntry& entry : entries_)
        list_->add((entry.name + (entry.folder ? "/" : "")).c_str());
    where_->Show(folder_.string());
    name_->value("");
    return true;
}

const TEntry* TChooser::EntryAt(int line) const
{
    const int index = line - 1 - (hasParent_ ? 1 : 0);
    return index >= 0 && index < static_cast<int>(entries_.size()) ? &entries_[static_cast<size_t>(index)] : nullptr;
}

void TChooser::Clicked()
{
    const int line = list_->value();
    if (line < 1)
        return;
    const TEntry* entry = EntryAt(line);
    const bool enterKey = Fl::event() == FL_KEYBOARD && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter);
    const bool doubleClick = (Fl::event() == FL_PUSH || Fl::event() == FL_RELEASE) && Fl::event_clicks() > 0;
    if (enterKey || doubleClick) {
        Fl::event_clicks(0);   // a click in the next list is a click of its own
        if (IsParentLine(line))
            Enter(folder_.parent_path());
        else if (entry && entry->folder)
            Enter(folder_ / entry->name);
        else if (entry)
            Accept();
        return;
    }
    if (entry && !entry->folder)
        name_->value(entry->name.c_str());
}

void TChooser::Edited()
{
    const bool enter = Fl::event() == FL_KEYBOARD && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter);
    if (enter)
        Accept();
    else
        list_->deselect();   // the name typed is the choice
}

void TChooser::Accept()
{
    std::vector<std::string> files;
    int folderLine = 0;
    for (int line = 1; line <= list_->size(); ++line) {
        if (!list_->selected(line))
            continue;
        const TEntry* entry = EntryAt(line);
        if (entry && !entry->folder)
            files.push_back((folder_ / entry->name).string());
        else if (!folderLine)
            folderLine = line;
    }
    if (!files.empty()) {
        chosen_ = files;
        window_.hide();
        return;
    }
    const std::string typed = name_->value();
    if (typed.empty()) {
        if (IsParentLine(folderLine))
            Enter(folder_.parent_path());
        else if (const TEntry* entry = EntryAt(folderLine))
            Enter(folder_ / entry->name);
        return;
    }
    fs::path name(typed);
    if (name.is_relative())
        name = folder_ / name;
    std::error_code ec;
    if (fs::is_directory(name, ec)) {
        Enter(name);
        return;
    }
    chosen_ = { name.lexically_normal().string() };
    window_.hide();
}

std::vector<std::string> TChooser::Run()
{
    int sx, sy, sw, sh;
    Fl::screen_work_area(sx, sy, sw, sh);
    window_.position(sx + std::max(0, (sw - window_.w()) / 2), sy + std::max(0, (sh - window_.h()) / 2));
    window_.set_modal();
    window_.show();
    name_->take_focus();
    Application->ModalLoop([this] { return window_.shown() != 0; });
    return chosen_;
}

} // namespace

std::vector<std::string> ChooseFiles(const TFileChooserSetup& setup, std::string& folder)
{
    TChooser chooser(setup, fs::path(folder));
    std::vector<std::string> chosen = chooser.Run();
    folder = chooser.Folder().string();
    return chosen;
}

std::string UnreachableReason(const std::error_code& error)
{
    if (error == std::errc::filename_too_long)
        return " is too long a name for this system";
    if (error == std::errc::no_such_file_or_directory)
        return " does not exist";
    return " cannot be read";
}
