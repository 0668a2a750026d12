#include "platform/gui/Dialogs.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Value_Slider.H>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/gui/Application.h"
#include "platform/gui/DesktopFileDialog.h"
#include "platform/gui/FileChooser.h"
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

AnsiString Absolute(const AnsiString& name)
{
    std::error_code ec;
    const fs::path p = fs::absolute(fs::path(name.c_str()), ec);
    return ec ? name : AnsiString(p.lexically_normal().string());
}

// The single patterns of one entry's "pattern[;pattern]", added to patterns.
void AddPatterns(const std::string& list, std::vector<std::string>& patterns)
{
    std::istringstream entries(list);
    std::string pattern;
    while (std::getline(entries, pattern, ';'))
        if (!pattern.empty())
            patterns.push_back(pattern);
}

// The single patterns of a filter, and what is listed, as the user reads its first entry.
TFileChooserSetup FilterSetup(const AnsiString& filter)
{
    TFileChooserSetup setup;
    const auto pairs = FilterPairs(filter);
    for (const auto& [text, list] : pairs)
        AddPatterns(list, setup.patterns);
    if (!pairs.empty())
        setup.description = pairs.front().first;
    return setup;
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
    return MatchesAny(fs::path(name.c_str()).filename().string(), FilterSetup(Filter).patterns);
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
            return quoted + UnreachableReason(ec);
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
        return quoted + " is not one of the " + FilterSetup(Filter).Shows();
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
        std::string folder = Absolute(!InitialDir.IsEmpty() ? InitialDir : !lastDir.IsEmpty() ? lastDir : AnsiString("."));
        TFileChooserSetup setup = FilterSetup(Filter);
        setup.title = Title;
        setup.multiple = (Options & ofAllowMultiSelect) != 0;
        // The desktop's own dialog where it has one, as its other programs show; ours otherwise.
        std::optional<std::vector<std::string>> picked = ChooseWithDesktopDialog(setup, folder);
        if (!picked)
            picked = ChooseFiles(setup, folder);
        lastDir = folder;
        // What a script could not name, the dialog does not take either, and says why: the
        // same words, in a box; the dialog then answers as cancelled.
        for (const std::string& name : *picked) {
            if (const AnsiString refusal = Refusal(name); !refusal.IsEmpty()) {
                ShowMessage(refusal);
                Files.Clear();
                FileName = "";
                return false;
            }
            chosen.emplace_back(name);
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
