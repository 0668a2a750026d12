#include "platform/gui/Dialogs.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Value_Slider.H>
#include <FL/fl_ask.H>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/gui/Application.h"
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
    OutputDebugString(("ShowMessage: " + text).c_str());
    fl_message_title(Application->Title.c_str());
    fl_message_font(kFont, kFontSize);
    fl_close = "OK";
    fl_message("%s", text.c_str());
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

// "Desc|*.video.index" -> "Desc (*.[vV][iI]...)" with tab-separated entries: FLTK's
// patterns are case-sensitive, recordings are named Base.Video.index.
std::string ChooserFilter(const AnsiString& filter)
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
    std::string result;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string pattern;
        const std::string& p = parts[i + 1];
        const bool several = p.find(';') != std::string::npos;
        if (several)
            pattern += '{';
        for (char c : p) {
            if (c == ';')
                pattern += ',';
            else if (std::isalpha(static_cast<unsigned char>(c)))
                pattern += std::string("[") + static_cast<char>(std::tolower(c)) + static_cast<char>(std::toupper(c)) + "]";
            else
                pattern += c;
        }
        if (several)
            pattern += '}';
        if (!result.empty())
            result += '\t';
        result += parts[i] + " (" + pattern + ")";
    }
    return result;
}

AnsiString Absolute(const AnsiString& name)
{
    std::error_code ec;
    const fs::path p = fs::absolute(fs::path(name.c_str()), ec);
    return ec ? name : AnsiString(p.lexically_normal().string());
}

} // namespace

std::vector<AnsiString> TOpenDialog::ScriptedNames(const AnsiString& script)
{
    const AnsiString trimmed = script.Trim();
    std::error_code ec;
    if (!trimmed.IsEmpty() && trimmed.find('\n') == std::string::npos && !EndsWithNoCase(trimmed, ".index")
        && fs::is_regular_file(fs::path(trimmed.c_str()), ec)) {
        std::ifstream list(trimmed.c_str());
        std::stringstream content;
        content << list.rdbuf();
        return SplitLines(content.str());
    }
    return SplitLines(script);
}

bool TOpenDialog::Execute()
{
    std::vector<AnsiString> chosen;
    if (Application->Scripted()) {
        const char* script = std::getenv("LUMO2AVI_SCRIPT");
        chosen = ScriptedNames(script ? script : "");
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
        chooser.preview(0);
        chooser.textfont(kFont);
        chooser.textsize(kFontSize);
        chooser.show();
        while (chooser.shown())
            Fl::wait();
        for (int i = 1; i <= chooser.count(); ++i)
            if (const char* v = chooser.value(i))
                chosen.emplace_back(v);
        if (chooser.directory())
            lastDir = chooser.directory();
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
    while (window.shown())
        Fl::wait();
    if (!state.accepted || state.list->value() < 1)
        return false;
    selected = state.list->value() - 1;
    quality = static_cast<int>(state.slider->value());
    return true;
}
