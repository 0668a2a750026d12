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
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fnmatch.h>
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

// Whether the key is one of the dialog's own, which its text fields leave to it.
bool IsDialogKey()
{
    return (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)) == FL_CTRL && (Fl::event_key() == 'h' || Fl::event_key() == 'l');
}

bool BeginsWithNoCase(const char* name, const std::string& prefix)
{
    for (const char c : prefix) {
        if (std::tolower(static_cast<unsigned char>(*name)) != std::tolower(static_cast<unsigned char>(c)))
            return false;
        ++name;
    }
    return true;
}

// The list of names, with the keys FileChooser.h lists. Its line 1 may be "../".
class TNameList : public Fl_Browser {
public:
    TNameList(int x, int y, int w, int h) : Fl_Browser(x, y, w, h) {}

    std::function<void()> moved;                     // the selection changed by a key
    std::function<void()> open;                      // Return
    std::function<void()> up;                        // Alt+Up
    std::function<void(const std::string&)> locate;  // a location begun in the list ("/", "~")

    // A new listing: no outline, nothing typed.
    void Listed()
    {
        cursor_ = anchor_ = 0;
        typed_.clear();
    }

    // The outlined line and the one Shift extends from; 0: none.
    int Outlined() const { return cursor_; }
    int Anchor() const { return anchor_; }
    // Both set again (a listing of the same folder), the outline in view; the selection stays.
    void Outline(int line, int anchor)
    {
        cursor_ = std::clamp(line, 0, size());
        anchor_ = std::clamp(anchor, 0, size());
        if (cursor_ > 0)
            make_visible(cursor_);
    }

    int handle(int event) override
    {
        if (event == FL_KEYBOARD)
            return Key() ? 1 : 0;
        const int used = Fl_Browser::handle(event);
        if (event == FL_PUSH) {
            // A click moves the outline (FLTK's own selection); Shift+click extends from it.
            cursor_ = value();
            if (!Fl::event_shift())
                anchor_ = cursor_;
            typed_.clear();
        }
        return used;
    }

protected:
    // Rows as tall as the rows of the chooser FLTK draws.
    int item_height(void* item) const override { return std::max(16, Fl_Browser::item_height(item)); }

private:
    static constexpr auto TypingPause = std::chrono::milliseconds(1500);   // then typing starts a new name

    bool Multiple() const { return type() == FL_MULTI_BROWSER; }

    bool Key()
    {
        const int state = Fl::event_state();
        const bool shift = state & FL_SHIFT, ctrl = state & FL_CTRL, alt = state & (FL_ALT | FL_META);
        const int key = Fl::event_key();
        const bool typing = !ctrl && !alt && Fl::event_length() > 0 && static_cast<unsigned char>(Fl::event_text()[0]) >= 0x20 &&
                            Fl::event_text()[0] != 0x7f;
        if (typing && !(key == ' ' && typed_.empty())) {
            TypeAhead(Fl::event_text());
            return true;
        }
        typed_.clear();
        if (alt) {
            if (key != FL_Up || !up)
                return false;
            up();
            return true;
        }
        const int rows = std::max(1, h() / 16 - 1);
        switch (key) {
        case FL_Up: return Move(cursor_ - 1, 1, shift, ctrl);
        case FL_Down: return Move(cursor_ + 1, 1, shift, ctrl);
        case FL_Page_Up: return Move(cursor_ - rows, 1, shift, ctrl);
        case FL_Page_Down: return Move(cursor_ + rows, 1, shift, ctrl);
        case FL_Home: return Move(1, 1, shift, ctrl);
        case FL_End: return Move(size(), size(), shift, ctrl);
        case FL_Enter:
        case FL_KP_Enter:
            if (open)
                open();
            return true;
        case ' ':
            if (ctrl && Multiple() && cursor_ > 0) {
                select(cursor_, !selected(cursor_));
                Moved();
            } else if (!ctrl) {
                Move(cursor_, 1, false, false);
            }
            return true;
        case 'a':
            if (!ctrl || !Multiple() || size() == 0)
                return false;
            cursor_ = std::max(cursor_, 1);
            for (int line = 1; line <= size(); ++line)
                select(line, 1);
            select(cursor_, 1);   // the outline stays where it was
            Moved();
            return true;
        default: return false;
        }
    }

    // The outline to line (start where there is none yet): the only one selected, or with
    // extend the lines from the anchor to it, or with outlineOnly the selection as it is.
    bool Move(int line, int start, bool extend, bool outlineOnly)
    {
        if (size() == 0)
            return true;
        line = std::clamp(cursor_ > 0 ? line : start, 1, size());
        cursor_ = line;
        if (outlineOnly && Multiple()) {
            select(line, selected(line));
        } else if (extend && Multiple() && anchor_ > 0) {
            deselect();
            const int step = anchor_ <= line ? 1 : -1;
            for (int at = anchor_; at != line + step; at += step)
                select(at, 1);   // the last one takes the outline
        } else {
            select_only(find_line(line));
            anchor_ = line;
        }
        make_visible(line);
        Moved();
        return true;
    }

    void Moved()
    {
        if (moved)
            moved();
    }

    // The first name that begins with what has been typed without a pause, "../" aside. Where
    // none does, the selection stays. "/" or "~" typed first begins a location instead.
    void TypeAhead(const char* text)
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - typedAt_ > TypingPause)
            typed_.clear();
        typedAt_ = now;
        if (typed_.empty() && (*text == '/' || *text == '~') && locate) {
            locate(text);
            return;
        }
        typed_ += text;
        for (int line = 1; line <= size(); ++line) {
            if (std::strcmp(Fl_Browser::text(line), "../") != 0 && BeginsWithNoCase(Fl_Browser::text(line), typed_)) {
                Move(line, line, false, false);
                return;
            }
        }
    }

    int cursor_ = 0;   // the outlined line
    int anchor_ = 0;   // where Shift extends from
    std::string typed_;
    std::chrono::steady_clock::time_point typedAt_;
};

// A text field that leaves the dialog's own keys to the dialog.
class TLineInput : public Fl_Input {
public:
    using Fl_Input::Fl_Input;

    int handle(int event) override
    {
        if (event == FL_KEYBOARD && IsDialogKey())
            return 0;
        return Fl_Input::handle(event);
    }
};

// The Folder line, which takes a location typed into it. While nothing is typed there it shows
// the folder's end, where the folder's own name is, with "…" before it where the whole is too
// long (FLTK's field shows no more than the first 1,024 characters of a line).
class TFolderLine : public TLineInput {
public:
    using TLineInput::TLineInput;

    int handle(int event) override
    {
        const int used = TLineInput::handle(event);
        if (event == FL_FOCUS || event == FL_UNFOCUS)
            redraw();
        return used;
    }

protected:
    void draw() override
    {
        if (Fl::focus() == this) {
            TLineInput::draw();
            return;
        }
        draw_box(box(), color());
        const std::string path = value();
        fl_font(textfont(), textsize());
        fl_color(active_r() ? textcolor() : fl_inactive(textcolor()));
        const int left = x() + Fl::box_dx(box()) + 2, room = w() - Fl::box_dw(box()) - 4;
        const char* const ellipsis = "\u2026";
        size_t from = path.size();
        while (from > 0) {
            size_t before = from - 1;
            while (before > 0 && (static_cast<unsigned char>(path[before]) & 0xC0) == 0x80)
                --before;
            const int width = static_cast<int>(fl_width(path.c_str() + before, static_cast<int>(path.size() - before)));
            if (width > room - (before > 0 ? static_cast<int>(fl_width(ellipsis)) : 0))
                break;
            from = before;
        }
        const std::string shown = (from > 0 ? std::string(ellipsis) : std::string()) + path.substr(from);
        fl_push_clip(x() + Fl::box_dx(box()), y() + Fl::box_dy(box()), w() - Fl::box_dw(box()), h() - Fl::box_dh(box()));
        fl_draw(shown.c_str(), static_cast<int>(shown.size()), left, y() + (h() + fl_height()) / 2 - fl_descent());
        fl_pop_clip();
    }
};

// The dialog's window, which takes its own keys from whatever has the focus.
class TChooserWindow : public Fl_Double_Window {
public:
    TChooserWindow(int w, int h) : Fl_Double_Window(w, h) {}

    std::function<void(int key)> dialogKey;

    int handle(int event) override
    {
        if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && IsDialogKey() && dialogKey) {
            dialogKey(Fl::event_key());
            return 1;
        }
        return Fl_Double_Window::handle(event);
    }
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
    // The folder as the Folder line shows it, ending in "/".
    std::string FolderText() const;
    void ShowFolder();
    // The selected files, with their folder.
    std::vector<std::string> SelectedFiles() const;
    void SelectionMoved();
    void Clicked();
    void Edited();
    void Open();
    void Accept();
    // A name, or names each in double quotes, typed: a folder is entered, anything else chosen.
    void TakeTyped(const std::string& typed);
    void Choose(std::vector<std::string> names);
    void DialogKey(int key);
    // Ctrl+H: hidden files and folders shown or hidden, the rest as the user left it.
    void ShowHidden(bool show);

    const TFileChooserSetup& setup_;
    fs::path folder_;
    std::vector<TEntry> entries_;
    bool hasParent_ = false;
    bool showHidden_ = false;
    std::vector<std::string> chosen_;
    TChooserWindow window_ { 490, 380 };
    TFolderLine* where_ = nullptr;
    TNameList* list_ = nullptr;
    TLineInput* name_ = nullptr;
};

TChooser::TChooser(const TFileChooserSetup& setup, const fs::path& start) : setup_(setup), folder_(start)
{
    window_.copy_label(setup.title.c_str());
    window_.labelsize(kFontSize);
    where_ = new TFolderLine(65, 10, 415, 25, "Folder:");
    list_ = new TNameList(10, 45, 470, 250);
    name_ = new TLineInput(80, 305, 400, 25, "Filename:");
    auto* shows = new Fl_Box(10, 345, 295, 25);
    shows->copy_label(("Shows: " + setup.Shows()).c_str());
    shows->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    auto* ok = new Fl_Return_Button(313, 345, 85, 25, "OK");
    auto* cancel = new Fl_Button(408, 345, 72, 25, "Cancel");
    window_.end();
    for (Fl_Widget* w : { static_cast<Fl_Widget*>(where_), static_cast<Fl_Widget*>(list_), static_cast<Fl_Widget*>(name_),
                          static_cast<Fl_Widget*>(shows), static_cast<Fl_Widget*>(ok), static_cast<Fl_Widget*>(cancel) }) {
        w->labelfont(kFont);
        w->labelsize(kFontSize);
    }
    for (Fl_Input* input : { static_cast<Fl_Input*>(where_), static_cast<Fl_Input*>(name_) }) {
        input->textfont(kFont);
        input->textsize(kFontSize);
        input->maximum_size(1 << 20);   // a path of any length the system takes, and longer to be refused
    }
    list_->textfont(kFont);
    list_->textsize(kFontSize);
    list_->type(setup.multiple ? FL_MULTI_BROWSER : FL_HOLD_BROWSER);
    list_->format_char(0);   // a name is text as it stands, "@" and all
    list_->column_char(0);
    list_->when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
    list_->callback([](Fl_Widget*, void* chooser) { static_cast<TChooser*>(chooser)->Clicked(); }, this);
    list_->moved = [this] { SelectionMoved(); };
    list_->open = [this] { Open(); };
    list_->up = [this] {
        if (hasParent_)
            Enter(folder_.parent_path());
    };
    list_->locate = [this](const std::string& begun) {
        where_->take_focus();
        where_->value(begun.c_str());
        where_->position(where_->size());
    };
    where_->when(FL_WHEN_ENTER_KEY_ALWAYS);
    where_->callback([](Fl_Widget* w, void* chooser) { static_cast<TChooser*>(chooser)->TakeTyped(static_cast<Fl_Input*>(w)->value()); }, this);
    name_->when(FL_WHEN_CHANGED | FL_WHEN_ENTER_KEY_ALWAYS);
    name_->callback([](Fl_Widget*, void* chooser) { static_cast<TChooser*>(chooser)->Edited(); }, this);
    ok->callback([](Fl_Widget*, void* chooser) { static_cast<TChooser*>(chooser)->Accept(); }, this);
    cancel->callback([](Fl_Widget* w, void*) { w->window()->hide(); });
    window_.callback([](Fl_Widget* w, void*) { w->hide(); });   // Escape, the close button
    window_.dialogKey = [this](int key) { DialogKey(key); };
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
        if (name.starts_with('.') && !showHidden_)
            continue;
        std::error_code statusError;
        const bool folder = it->is_directory(statusError);
        if (folder || setup_.Lists(name))
            found.push_back({ name, folder });
    }
    // Folders first, as the desktop's dialog lists them.
    std::sort(found.begin(), found.end(), [](const TEntry& a, const TEntry& b) {
        return a.folder != b.folder ? a.folder : NaturalLess(a.name, b.name);
    });

    folder_ = to;
    entries_ = std::move(found);
    hasParent_ = folder_.has_relative_path();
    list_->clear();
    list_->Listed();
    if (hasParent_)
        list_->add("../");
    for (const TEntry& entry : entries_)
        list_->add((entry.name + (entry.folder ? "/" : "")).c_str());
    ShowFolder();
    name_->value("");
    return true;
}

const TEntry* TChooser::EntryAt(int line) const
{
    const int index = line - 1 - (hasParent_ ? 1 : 0);
    return index >= 0 && index < static_cast<int>(entries_.size()) ? &entries_[static_cast<size_t>(index)] : nullptr;
}

std::string TChooser::FolderText() const
{
    const std::string text = folder_.string();
    return text.ends_with('/') ? text : text + "/";
}

void TChooser::ShowFolder()
{
    where_->value(FolderText().c_str());
    where_->position(where_->size());   // the end, where the folder's own name is
}

std::vector<std::string> TChooser::SelectedFiles() const
{
    std::vector<std::string> files;
    for (int line = 1; line <= list_->size(); ++line)
        if (const TEntry* entry = EntryAt(line); entry && !entry->folder && list_->selected(line))
            files.push_back((folder_ / entry->name).string());
    return files;
}

void TChooser::SelectionMoved()
{
    // The Filename field shows the files selected; a location half typed is dropped.
    std::string names;
    const std::vector<std::string> files = SelectedFiles();
    for (const std::string& file : files) {
        const std::string name = fs::path(file).filename().string();
        names += files.size() == 1 ? name : (names.empty() ? "" : " ") + ("\"" + name + "\"");
    }
    name_->value(names.c_str());
    ShowFolder();
}

void TChooser::Clicked()
{
    const int line = list_->value();
    if (line < 1)
        return;
    const TEntry* entry = EntryAt(line);
    const bool doubleClick = (Fl::event() == FL_PUSH || Fl::event() == FL_RELEASE) && Fl::event_clicks() > 0;
    if (doubleClick) {
        Fl::event_clicks(0);   // a click in the next list is a click of its own
        if (IsParentLine(line))
            Enter(folder_.parent_path());
        else if (entry && entry->folder)
            Enter(folder_ / entry->name);
        else if (entry)
            Accept();
        return;
    }
    SelectionMoved();
}

void TChooser::Edited()
{
    const bool enter = Fl::event() == FL_KEYBOARD && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter);
    if (enter)
        Accept();
    else
        list_->deselect();   // the name typed is the choice
}

void TChooser::Open()
{
    if (std::vector<std::string> files = SelectedFiles(); !files.empty()) {
        Choose(std::move(files));
        return;
    }
    const int line = list_->value();
    if (line < 1 || !list_->selected(line))
        return;
    if (IsParentLine(line))
        Enter(folder_.parent_path());
    else if (const TEntry* entry = EntryAt(line); entry && entry->folder)
        Enter(folder_ / entry->name);
}

void TChooser::Accept()
{
    if (where_->value() != FolderText()) {
        TakeTyped(where_->value());   // a location typed
        return;
    }
    if (std::vector<std::string> files = SelectedFiles(); !files.empty()) {
        Choose(std::move(files));
        return;
    }
    if (*name_->value())
        TakeTyped(name_->value());
    else
        Open();   // a folder selected
}

void TChooser::TakeTyped(const std::string& typed)
{
    // Several names each in double quotes, as the Filename field shows them, or one as it stands.
    std::vector<std::string> names;
    if (typed.starts_with('"')) {
        for (size_t at = typed.find('"'); at != std::string::npos; at = typed.find('"', at)) {
            const size_t end = typed.find('"', at + 1);
            if (end == std::string::npos)
                break;
            names.push_back(typed.substr(at + 1, end - at - 1));
            at = end + 1;
        }
    }
    if (names.empty())
        names.push_back(typed);
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        if (name.empty())
            continue;
        fs::path path(name);
        const char* home = std::getenv("HOME");
        if (home && (name == "~" || name.starts_with("~/")))
            path = fs::path(home) / name.substr(std::min<size_t>(2, name.size()));
        if (path.is_relative())
            path = folder_ / path;
        paths.push_back(path.lexically_normal().string());
    }
    if (paths.empty())
        return;
    std::error_code ec;
    if (paths.size() == 1 && fs::is_directory(paths[0], ec)) {
        // As in the desktop's dialog, the keys move in the folder's list from then on.
        if (Enter(paths[0]))
            list_->take_focus();
        return;
    }
    Choose(std::move(paths));
}

void TChooser::Choose(std::vector<std::string> names)
{
    if (!setup_.multiple && names.size() > 1)
        names.resize(1);
    chosen_ = std::move(names);
    window_.hide();
}

void TChooser::DialogKey(int key)
{
    if (key == 'h') {
        ShowHidden(!showHidden_);
    } else {
        // The whole location selected: what is typed replaces it, and a name alone is taken
        // from the folder shown.
        where_->take_focus();
        ShowFolder();
        where_->position(where_->size(), 0);
    }
}

void TChooser::ShowHidden(bool show)
{
    // The folder listed again, with what the user had there: the names selected and the
    // outline (where still listed), the Filename and Folder fields as they were, the focus.
    std::vector<std::string> selected;
    for (int line = 1; line <= list_->size(); ++line)
        if (list_->selected(line))
            selected.push_back(list_->text(line));
    const std::string outlined = list_->Outlined() > 0 ? list_->text(list_->Outlined()) : "";
    const std::string anchor = list_->Anchor() > 0 ? list_->text(list_->Anchor()) : "";
    const std::string name = name_->value();
    const std::string location = where_->value();
    Fl_Widget* const focus = Fl::focus();
    showHidden_ = show;
    if (!Enter(folder_))
        return;
    const auto lineOf = [this](const std::string& text) {
        for (int line = 1; line <= list_->size(); ++line)
            if (text == list_->text(line))
                return line;
        return 0;
    };
    for (const std::string& text : selected)
        if (const int line = lineOf(text); line > 0)
            list_->select(line, 1);
    list_->Outline(lineOf(outlined), lineOf(anchor));
    // The Filename field shows the files selected (those now hidden no more), or a name typed.
    if (selected.empty())
        name_->value(name.c_str());
    else
        SelectionMoved();
    where_->value(location.c_str());
    if (focus)
        focus->take_focus();
}

std::vector<std::string> TChooser::Run()
{
    int sx, sy, sw, sh;
    Fl::screen_work_area(sx, sy, sw, sh);
    window_.position(sx + std::max(0, (sw - window_.w()) / 2), sy + std::max(0, (sh - window_.h()) / 2));
    window_.set_modal();
    window_.show();
    list_->take_focus();
    Application->ModalLoop([this] { return window_.shown() != 0; });
    return chosen_;
}

} // namespace

std::string TFileChooserSetup::Shows() const
{
    std::string list;
    for (const std::string& pattern : patterns)
        list += (list.empty() ? "" : ";") + pattern;
    return list.empty() ? description : description + " (" + list + ")";
}

bool TFileChooserSetup::Lists(const std::string& fileName) const { return patterns.empty() || MatchesAny(fileName, patterns); }

bool MatchesAny(const std::string& fileName, const std::vector<std::string>& patterns)
{
    return std::any_of(patterns.begin(), patterns.end(),
                       [&fileName](const std::string& pattern) { return fnmatch(pattern.c_str(), fileName.c_str(), 0) == 0; });
}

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
