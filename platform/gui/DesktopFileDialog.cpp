#include "platform/gui/DesktopFileDialog.h"

#include <FL/Fl.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <cctype>
#include <dlfcn.h>
#include <filesystem>
#include <string_view>
#include <sys/types.h>

#include "platform/gui/Display.h"
#include "platform/win32/Win32.h"

namespace {

// Whether FLTK's native chooser opens GTK's dialog: where its option says so, and GTK 2 can be
// loaded. FLTK 1.3 takes GTK 2 only: it asks GTK 3 for a call of GTK 2's, says so on standard
// error and opens its own chooser instead, which is why it is not asked to look where GTK 2 is
// not there. Loaded here, the library is the one FLTK then finds first.
bool GtkAvailable()
{
    static const bool available = Fl::option(Fl::OPTION_FNFC_USES_GTK) && dlopen("libgtk-x11-2.0.so.0", RTLD_LAZY | RTLD_GLOBAL);
    return available;
}

// GLib's calls, looked up in the library GTK brought, as far as they are used here.
struct TGLogField {
    const char* key;
    const void* value;
    ssize_t length;   // -1: a string ending in a NUL
};
using TGLogWriter = int (*)(int level, const TGLogField* fields, size_t count, void* data);
using TGSetLogWriter = void (*)(TGLogWriter writer, void* data, void (*release)(void*));
using TGIdleAdd = unsigned (*)(int (*run)(void*), void* data);

void* GLib() { return dlopen("libglib-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD); }

std::string FieldText(const TGLogField& field)
{
    const char* text = static_cast<const char*>(field.value);
    return text ? (field.length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(field.length))) : std::string();
}

int GtkLogLine(int, const TGLogField* fields, size_t count, void*)
{
    std::string domain, message;
    for (size_t i = 0; i < count; ++i) {
        if (std::string_view(fields[i].key) == "GLIB_DOMAIN")
            domain = FieldText(fields[i]);
        else if (std::string_view(fields[i].key) == "MESSAGE")
            message = FieldText(fields[i]);
    }
    OutputDebugTrace((domain.empty() ? message : domain + ": " + message).c_str());
    return 1;   // handled
}

// GTK's warnings and notes (a recently-used list it cannot write, no accessibility bus) are no
// lines of ours: they go where the debug lines go. GLib takes a writer once per process.
void RouteGtkLog()
{
    static bool routed = false;
    if (routed)
        return;
    if (void* glib = GLib())
        if (auto set = reinterpret_cast<TGSetLogWriter>(dlsym(glib, "g_log_set_writer_func"))) {
            set(GtkLogLine, nullptr, nullptr);
            routed = true;
        }
}

// GTK connects to the display on its own and takes Xlib's handler of a lost connection as it
// does: taken back as soon as its loop runs, while its dialog is open.
void KeepDisplayLossOursInGtk()
{
    if (void* glib = GLib())
        if (auto idle = reinterpret_cast<TGIdleAdd>(dlsym(glib, "g_idle_add")))
            idle(
                [](void*) {
                    KeepDisplayLossOurs();
                    return 0;   // once
                },
                nullptr);
}

// A shell pattern in FLTK's: a capital letter as a set of its own, where FLTK tells capitals
// apart; the characters FLTK's filter reads otherwise ("(){}|,\", tab, new line) as any one.
std::string FltkPattern(const std::string& pattern)
{
    std::string out;
    for (const char c : pattern) {
        if (std::isupper(static_cast<unsigned char>(c)))
            out += std::string("[") + c + "]";
        else if (std::string_view("(){}|,\\\t\n").find(c) != std::string_view::npos)
            out += '?';
        else
            out += c;
    }
    return out;
}

} // namespace

std::string DesktopFilter(const TFileChooserSetup& setup)
{
    if (setup.patterns.empty())
        return "";
    std::string name;
    for (const char c : setup.description)
        if (std::string_view("()\\\t\n").find(c) == std::string_view::npos)
            name += c;
    std::string patterns;
    for (const std::string& pattern : setup.patterns)
        patterns += (patterns.empty() ? "" : "|") + FltkPattern(pattern);
    return name + "\t" + (setup.patterns.size() > 1 ? "{" + patterns + "}" : patterns);
}

std::optional<std::vector<std::string>> ChooseWithDesktopDialog(const TFileChooserSetup& setup, std::string& folder)
{
    if (!GtkAvailable())
        return std::nullopt;   // FLTK's own chooser would open: ours instead
    Fl_Native_File_Chooser chooser(setup.multiple ? Fl_Native_File_Chooser::BROWSE_MULTI_FILE
                                                  : Fl_Native_File_Chooser::BROWSE_FILE);
    RouteGtkLog();
    chooser.title(setup.title.c_str());
    const std::string filter = DesktopFilter(setup);
    if (!filter.empty())
        chooser.filter(filter.c_str());
    // FLTK copies a folder that ends in '/' into a buffer of 2,048 bytes: handed over without.
    std::string start = folder;
    while (start.size() > 1 && start.ends_with('/'))
        start.pop_back();
    chooser.directory(start.c_str());
    KeepDisplayLossOursInGtk();
    const int shown = chooser.show();
    KeepDisplayLossOurs();
    if (shown < 0) {
        OutputDebugTrace((std::string("The desktop's file dialog cannot be shown: ") + (chooser.errmsg() ? chooser.errmsg() : "")).c_str());
        return std::nullopt;
    }
    std::vector<std::string> chosen;
    for (int i = 0; shown == 0 && i < chooser.count(); ++i)
        if (const char* name = chooser.filename(i); name && *name)
            chosen.emplace_back(name);
    if (!chosen.empty())
        folder = std::filesystem::path(chosen.front()).parent_path().string();
    return chosen;
}
