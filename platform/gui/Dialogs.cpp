#include "platform/gui/Dialogs.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Browser.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Value_Slider.H>
#include <FL/filename.H>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fnmatch.h>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/gui/Application.h"
#include "platform/gui/ListText.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/Style.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/Win32.h"

namespace fs = std::filesystem;

void ShowMessage(const AnsiString& text)
{
    Application->MessageShown(text);
    if (!Application->Windowed()) {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
        return;
    }
    OutputDebugTrace(("ShowMessage: " + text).c_str());
    RunMessageBox(Application->Title, text);
}

namespace {

std::vector<AnsiString> SplitLines(const std::string& text)
{
    std::vector<AnsiString> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        AnsiString name = AnsiString(line).Trim();
        if (!name.IsEmpty())
            lines.push_back(name);
    }
    return lines;
}

bool EndsWithNoCase(const std::string& s, const std::string& tail)
{
    if (s.size() < tail.size())
        return false;
    return std::equal(tail.begin(), tail.end(), s.end() - tail.size(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

// The (description, patterns) pairs of a "Description|pattern[;pattern]|..." filter.
std::vector<std::pair<std::string, std::string>> FilterPairs(const AnsiString& filter)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : filter) {
        if (c == '|') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
        pairs.emplace_back(parts[i], parts[i + 1]);
    return pairs;
}

// "*.a;*.b" -> "{*.a,*.b}", a pattern as FLTK writes it.
std::string ChooserPattern(const std::string& patterns)
{
    std::string pattern;
    const bool several = patterns.find(';') != std::string::npos;
    if (several)
        pattern += '{';
    for (char c : patterns)
        pattern += c == ';' ? ',' : c;
    if (several)
        pattern += '}';
    return pattern;
}

// "Desc|*.a;*.b" -> "Desc ({*.a,*.b})" with tab-separated entries, FLTK's form.
std::string ChooserFilter(const AnsiString& filter)
{
    std::string result;
    for (const auto& [description, patterns] : FilterPairs(filter)) {
        if (!result.empty())
            result += '\t';
        result += description + " (" + ChooserPattern(patterns) + ")";
    }
    return result;
}

AnsiString Absolute(const AnsiString& name)
{
    std::error_code ec;
    const fs::path p = fs::absolute(fs::path(name.c_str()), ec);
    return ec ? name : AnsiString(p.lexically_normal().string());
}

template <class Widget>
Widget* FindWidget(Fl_Group* group)
{
    for (int i = 0; i < group->children(); ++i) {
        Fl_Widget* child = group->child(i);
        if (auto* widget = dynamic_cast<Widget*>(child))
            return widget;
        if (Fl_Group* inner = child->as_group())
            if (Widget* widget = FindWidget<Widget>(inner))
                return widget;
    }
    return nullptr;
}

// The chooser keeps its widgets to itself; they are found among those of its window.
template <class Widget>
Widget* ChooserWidget(const Fl_File_Chooser& chooser)
{
    Fl_Window* window = chooser.newButton ? chooser.newButton->window() : nullptr;
    return window ? FindWidget<Widget>(window) : nullptr;
}

// What the chooser's Filename field holds, with the chooser's folder before a relative name;
// empty when it holds nothing or a folder.
AnsiString TypedName(const Fl_File_Chooser& chooser, const char* directory)
{
    Fl_File_Input* input = ChooserWidget<Fl_File_Input>(chooser);
    if (!input || !input->value() || !*input->value())
        return "";
    fs::path name(input->value());
    if (name.is_relative() && directory)
        name = fs::path(directory) / name;
    std::error_code ec;
    if (fs::is_directory(name, ec))
        return "";
    return name.lexically_normal().string();
}

// The chooser's own names go through buffers of FL_PATH_MAX bytes: a longer one is cut short
// there. A name of that length from the chooser is taken whole from the selected list entry it
// was cut from, joined to the chooser's folder.
AnsiString WholeName(const AnsiString& name, Fl_File_Browser* list, const char* directory)
{
    if (name.size() < FL_PATH_MAX - 1 || !list || !directory)
        return name;
    for (int line = 1; line <= list->size(); ++line) {
        const char* entry = list->text(line);
        if (!list->selected(line) || !entry || std::string_view(entry).ends_with('/'))
            continue;
        const std::string whole = (fs::path(directory) / entry).lexically_normal().string();
        if (whole.size() > name.size() && whole.starts_with(name))
            return whole;
    }
    return name;
}

// The chooser answers a typed name that is not there (or not to be seen: in a folder the user
// may not enter) with an alert of its own and stays open; one longer than its buffers it cuts
// short and writes back into the field, each key garbling it further. Such a name is taken as
// chosen instead, so that the owner judges it in the words scripted mode uses, and a name that
// long is left in the field as typed. The Filename field's changes and Enter and the OK button
// go through here first; everything else is the chooser's own.
class TakeNamesBeyondTheChooser {
public:
    explicit TakeNamesBeyondTheChooser(Fl_File_Chooser& chooser) : chooser_(chooser)
    {
        Wrap(ChooserWidget<Fl_File_Input>(chooser), input_, true);
        Wrap(ChooserWidget<Fl_Return_Button>(chooser), ok_, false);
    }

private:
    struct Hook {
        TakeNamesBeyondTheChooser* owner = nullptr;
        Fl_Callback* callback = nullptr;
        void* data = nullptr;
        bool onEnterOnly = false;
    };

    void Wrap(Fl_Widget* widget, Hook& hook, bool onEnterOnly)
    {
        if (!widget)
            return;
        hook = { this, widget->callback(), widget->user_data(), onEnterOnly };
        widget->callback(
            [](Fl_Widget* w, void* h) {
                const Hook& hook = *static_cast<Hook*>(h);
                const bool enter = Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter;
                const AnsiString typed = TypedName(hook.owner->chooser_, hook.owner->chooser_.directory());
                const bool tooLong = typed.size() >= FL_PATH_MAX - 1;
                std::error_code ec;
                if ((!hook.onEnterOnly || enter) && !typed.IsEmpty() &&
                    (tooLong || !fs::exists(fs::status(fs::path(typed.c_str()), ec)))) {
                    hook.owner->chooser_.hide();
                    return;
                }
                if (hook.callback && !tooLong)
                    hook.callback(w, hook.data);
            },
            &hook);
    }

    Fl_File_Chooser& chooser_;
    Hook input_;
    Hook ok_;
};

} // namespace

namespace {

// The single patterns of one entry's "pattern[;pattern]", added to patterns.
void AddPatterns(const std::string& list, std::vector<std::string>& patterns)
{
    std::istringstream entries(list);
    std::string pattern;
    while (std::getline(entries, pattern, ';'))
        if (!pattern.empty())
            patterns.push_back(pattern);
}

// The single patterns of a filter, and its first entry as the user reads it.
std::vector<std::string> FilterPatterns(const AnsiString& filter, std::string* description)
{
    std::vector<std::string> patterns;
    for (const auto& [text, list] : FilterPairs(filter)) {
        if (description && description->empty())
            *description = text + " (" + list + ")";
        AddPatterns(list, patterns);
    }
    return patterns;
}

// Whether a pattern takes the file name (without folder) as written, case and all.
bool TakenByAny(const std::string& file, const std::vector<std::string>& patterns)
{
    return std::any_of(patterns.begin(), patterns.end(),
                       [&file](const std::string& pattern) { return fnmatch(pattern.c_str(), file.c_str(), 0) == 0; });
}

// FLTK's chooser matches its patterns without regard to case: under *.Video.index it lists
// cam.video.index too. Its list keeps only the files that a pattern of the filter entry shown
// takes as written; folders stay. A pattern the user typed is FLTK's alone.
void DropFilesOfAnotherCase(Fl_File_Browser& list, const AnsiString& filter)
{
    const char* shown = list.filter();
    if (!shown)
        return;
    for (const auto& [description, entry] : FilterPairs(filter)) {
        if (ChooserPattern(entry) != shown)
            continue;
        std::vector<std::string> patterns;
        AddPatterns(entry, patterns);
        for (int line = list.size(); line >= 1; --line) {
            const std::string name = list.text(line) ? list.text(line) : "";
            if (!name.empty() && !name.ends_with('/') && !TakenByAny(name, patterns))
                list.remove(line);
        }
        return;
    }
}

// A list file is a small text.
constexpr std::streamsize MaxListBytes = 1 << 20;

enum class ListRead { Text, NotUtf8, NotText, Unreadable };

// What a list file holds, as UTF-8 text in content where it is text (TListText).
ListRead ReadTextList(const std::string& file, std::string& content)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return ListRead::Unreadable;
    content.assign(static_cast<size_t>(MaxListBytes) + 1, '\0');
    in.read(content.data(), MaxListBytes + 1);
    content.resize(static_cast<size_t>(in.gcount()));
    if (in.bad())
        return ListRead::Unreadable;
    if (static_cast<std::streamsize>(content.size()) > MaxListBytes)
        return ListRead::NotText;
    switch (DecodeListText(content)) {
    case TListText::Text: return ListRead::Text;
    case TListText::NotUtf8: return ListRead::NotUtf8;
    case TListText::NotText: break;
    }
    return ListRead::NotText;
}

} // namespace

std::vector<AnsiString> TOpenDialog::ScriptedNames(const AnsiString& script, AnsiString* error, AnsiString* listFile,
                                                   const std::function<AnsiString(const AnsiString& name)>& nameRule)
{
    const AnsiString trimmed = script.Trim();
    if (listFile)
        *listFile = "";
    std::error_code ec;
    const bool single = !trimmed.IsEmpty() && trimmed.find('\n') == std::string::npos;
    if (single && EndsWithNoCase(trimmed, ".index") && error && nameRule && fs::is_regular_file(fs::path(trimmed.c_str()), ec)) {
        // An index is never read as a list; one the owner's rule refuses that holds no text is
        // no list either, and is said to be neither, as any other such file is.
        std::string content;
        if (const AnsiString refusal = nameRule(trimmed);
            !refusal.IsEmpty() && ReadTextList(trimmed.c_str(), content) == ListRead::NotText) {
            *error = "LUMO2AVI_SCRIPT: " + refusal + "; nor is it a text list of video indexes, one per line";
            return {};
        }
    }
    if (single && !EndsWithNoCase(trimmed, ".index") && fs::is_regular_file(fs::path(trimmed.c_str()), ec)) {
        std::string content;
        const ListRead read = ReadTextList(trimmed.c_str(), content);
        if (read != ListRead::Text) {
            if (!error)
                return {};
            if (read == ListRead::Unreadable) {
                // Said as an index that cannot be read is: what it holds is not known.
                *error = "LUMO2AVI_SCRIPT: \"" + trimmed + "\" cannot be read";
            } else if (read == ListRead::NotUtf8) {
                *error = "LUMO2AVI_SCRIPT: the list \"" + Absolute(trimmed) + "\" is not UTF-8 text: save it as UTF-8";
            } else if (const AnsiString refusal = nameRule ? nameRule(trimmed) : AnsiString(); !refusal.IsEmpty()) {
                // The owner's rule says why it is none of its files, in the words it uses for a
                // name in a list.
                *error = "LUMO2AVI_SCRIPT: " + refusal + "; nor is it a text list of video indexes, one per line";
            } else {
                *error = "LUMO2AVI_SCRIPT: \"" + trimmed + "\" is neither a recording index (*.Video.index) "
                         "nor a text list of them, one per line";
            }
            return {};
        }
        if (listFile)
            *listFile = Absolute(trimmed);
        const fs::path folder = fs::path(Absolute(trimmed).c_str()).parent_path();
        std::vector<AnsiString> names = SplitLines(content);
        // A list is written to name recordings: one that names none is no choice of nothing.
        if (names.empty() && error)
            *error = "LUMO2AVI_SCRIPT: the list \"" + Absolute(trimmed) + "\" names no recording";
        for (AnsiString& name : names)
            if (fs::path(name.c_str()).is_relative())
                name = (folder / name.c_str()).lexically_normal().string();
        return names;
    }
    return SplitLines(script);
}

bool TOpenDialog::FilterTakes(const AnsiString& name) const
{
    return TakenByAny(fs::path(name.c_str()).filename().string(), FilterPatterns(Filter, nullptr));
}

AnsiString TOpenDialog::Refusal(const AnsiString& name) const
{
    const std::string quoted = "\"" + name + "\"";
    std::error_code ec;
    const fs::file_status status = fs::status(fs::path(name.c_str()), ec);
    if (Options & (ofFileMustExist | ofPathMustExist)) {
        // Only a name that is not there does not exist; one in a folder the user may not
        // enter may well be there.
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
            return quoted + (ec == std::errc::filename_too_long ? " is too long a name for this system" : " cannot be read");
        if (!fs::exists(status))
            return quoted + " does not exist";
        if (fs::is_directory(status))
            return quoted + " is a folder, not a file";
    }
    // A FIFO or device is no file to choose, whatever its name says.
    if ((Options & ofFileMustExist) && !fs::is_regular_file(status))
        return quoted + " is not a regular file";
    // The owner's rule first: it says best why a name is none of its files.
    if (NameRule)
        if (AnsiString refusal = NameRule(name); !refusal.IsEmpty())
            return refusal;
    if (!Filter.IsEmpty() && !FilterTakes(name)) {
        std::string description;
        FilterPatterns(Filter, &description);
        return quoted + " is not one of the " + description;
    }
    if (Options & ofFileMustExist) {
        std::ifstream probe(name.c_str(), std::ios::binary);
        if (!probe)
            return quoted + " cannot be read";
    }
    return "";
}

bool TOpenDialog::Execute()
{
    std::vector<AnsiString> chosen;
    if (Application->Scripted()) {
        const char* script = std::getenv("LUMO2AVI_SCRIPT");
        AnsiString error;
        AnsiString listFile;
        chosen = ScriptedNames(script ? script : "", &error, &listFile, NameRule);
        const AnsiString from = listFile.IsEmpty() ? AnsiString() : AnsiString("in the list \"" + listFile + "\": ");
        for (const AnsiString& name : chosen)
            if (error.IsEmpty())
                if (const AnsiString refusal = Refusal(name); !refusal.IsEmpty())
                    error = "LUMO2AVI_SCRIPT: " + from + refusal;
        if (!error.IsEmpty()) {
            // Nobody is there to pick again: the script cannot be carried out.
            Application->ScriptFailed(error);
            Files.Clear();
            FileName = "";
            return false;
        }
        if (!(Options & ofAllowMultiSelect) && chosen.size() > 1)
            chosen.resize(1);
    } else {
        static AnsiString lastDir;   // the dialog reopens where it was last left
        AnsiString dir = !InitialDir.IsEmpty() ? InitialDir : lastDir;
        if (dir.IsEmpty())
            dir = Absolute(".");
        const std::string filter = ChooserFilter(Filter);
        Fl_File_Chooser chooser(dir.c_str(), filter.c_str(),
                                (Options & ofAllowMultiSelect) ? Fl_File_Chooser::MULTI : Fl_File_Chooser::SINGLE,
                                Title.c_str());
        const TakeNamesBeyondTheChooser beyond(chooser);
        chooser.preview(0);
        chooser.textfont(kFont);
        chooser.textsize(kFontSize);
        chooser.show();
        // Asked after each turn's events, before the chooser redraws what it may have listed.
        Fl_File_Browser* list = ChooserWidget<Fl_File_Browser>(chooser);
        Application->ModalLoop([&] {
            if (list)
                DropFilesOfAnotherCase(*list, Filter);
            return chooser.shown() != 0;
        });
        for (int i = 1; i <= chooser.count(); ++i)
            if (const char* v = chooser.value(i))
                chosen.emplace_back(v);
        // The chooser answers with the list entry its completion highlighted, also when the
        // name typed after it matches no entry ("cam.Video.data" leaves "cam.Video.index"
        // highlighted): a single choice is the name typed, which the owner's rule then judges.
        if (const AnsiString typed = TypedName(chooser, chooser.directory()); chosen.size() <= 1 && !typed.IsEmpty())
            chosen = { typed };
        if (chooser.directory())
            lastDir = chooser.directory();
        // What a script could not name, the dialog does not take either, and says why: the
        // same words, in a box; the dialog then answers as cancelled.
        for (AnsiString& name : chosen) {
            name = WholeName(name, list, chooser.directory());
            if (const AnsiString refusal = Refusal(Absolute(name)); !refusal.IsEmpty()) {
                ShowMessage(refusal);
                Files.Clear();
                FileName = "";
                return false;
            }
        }
    }
    Files.Clear();
    for (const AnsiString& name : chosen) {
        const AnsiString full = Absolute(name);
        std::error_code ec;
        if ((Options & ofFileMustExist) && !fs::is_regular_file(fs::path(full.c_str()), ec))
            continue;
        Files.Add(full);
    }
    if (Files.Count() == 0) {
        FileName = "";
        if (Application->Scripted())
            Application->OpenDialogCancelled();
        return false;
    }
    FileName = Files[0];
    return true;
}

bool ShowChoiceDialog(const AnsiString& title, const AnsiString& listCaption,
                      const std::vector<TChoiceItem>& items, int& selected, int& quality)
{
    struct State {
        Fl_Hold_Browser* list = nullptr;
        Fl_Value_Slider* slider = nullptr;
        const std::vector<TChoiceItem>* items = nullptr;
        bool accepted = false;
        int shown = -1;   // the entry whose quality the slider shows
        void Update(bool picked)
        {
            const int i = list->value() - 1;
            if (i < 0 || i >= static_cast<int>(items->size())) {
                slider->deactivate();
                return;
            }
            if (picked && i != shown)
                slider->value((*items)[i].defaultQuality);
            shown = i;
            if ((*items)[i].hasQuality)
                slider->activate();
            else
                slider->deactivate();
        }
    } state;
    state.items = &items;

    Fl_Double_Window window(380, 270, title.c_str());
    window.labelsize(kFontSize);
    state.list = new Fl_Hold_Browser(12, 28, 356, 150, listCaption.c_str());
    state.list->align(FL_ALIGN_TOP_LEFT);
    state.list->labelsize(kFontSize);
    state.list->textsize(kFontSize);
    for (const TChoiceItem& item : items)
        state.list->add(item.caption.c_str());
    state.slider = new Fl_Value_Slider(80, 192, 288, 22, "Quality:");
    state.slider->type(FL_HOR_NICE_SLIDER);
    state.slider->align(FL_ALIGN_LEFT);
    state.slider->labelsize(kFontSize);
    state.slider->textsize(kFontSize);
    state.slider->bounds(0, 100);
    state.slider->step(1);
    state.slider->value(std::clamp(quality, 0, 100));
    auto* ok = new Fl_Return_Button(198, 232, 80, 26, "OK");
    auto* cancel = new Fl_Button(288, 232, 80, 26, "Cancel");
    ok->labelsize(kFontSize);
    cancel->labelsize(kFontSize);
    window.end();

    if (selected >= 0 && selected < static_cast<int>(items.size()))
        state.list->select(selected + 1);
    else if (!items.empty())
        state.list->select(1);
    state.Update(false);   // the preset keeps its own quality
    state.list->callback([](Fl_Widget*, void* s) { static_cast<State*>(s)->Update(true); }, &state);
    ok->callback(
        [](Fl_Widget* w, void* s) {
            static_cast<State*>(s)->accepted = true;
            w->window()->hide();
        },
        &state);
    cancel->callback([](Fl_Widget* w, void*) { w->window()->hide(); });
    window.callback([](Fl_Widget* w, void*) { w->hide(); });

    int sx, sy, sw, sh;
    Fl::screen_work_area(sx, sy, sw, sh);
    window.position(sx + (sw - window.w()) / 2, sy + (sh - window.h()) / 2);
    window.set_modal();
    window.show();
    Application->ModalLoop([&window] { return window.shown() != 0; });
    if (!state.accepted || state.list->value() < 1)
        return false;
    selected = state.list->value() - 1;
    quality = static_cast<int>(state.slider->value());
    return true;
}
