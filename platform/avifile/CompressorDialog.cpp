/*
 * Holds the table of compressors and settles which of them, at which quality, an AVI file is
 * written with. ChooseCompressor asks the installed dialog, or the environment variable when none
 * is installed, and both paths look the name up in the same table. The environment path runs
 * through ParseEnvironment, which CompressorEnvironmentError also calls, so an early check and the
 * later choice judge a value alike. A mutex guards the dialog, which may be set on one thread and
 * used on another.
 */
#include "platform/avifile/CompressorDialog.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/avifile/Compressors.h"
#include "platform/vcl/AnsiString.h"

namespace {

// The order of the rows matters: the first one is the preset ChooseCompressor falls back to, and
// options and refusal texts list them in this order. Lookups return the first match, so a second
// row with the same short name or handler would never be found.
constexpr TCompressorEntry Entries[] = {
    {"uncompressed", "Uncompressed 24-bit RGB", UncompressedHandler, nullptr, nullptr, false, false, 100, false},
    {"mjpeg", "Motion JPEG", mmioFOURCC('M', 'J', 'P', 'G'), "mjpeg", "yuv420p", true, true, 85, false},
    {"ffv1", "FFV1 (lossless)", mmioFOURCC('F', 'F', 'V', '1'), "ffv1", nullptr, false, false, 100, false},
    {"mpeg4", "MPEG-4 Part 2", mmioFOURCC('F', 'M', 'P', '4'), "mpeg4", "yuv420p", false, true, 85, true},
    {"h264", "H.264 (x264)", mmioFOURCC('H', '2', '6', '4'), "libx264", "yuv420p", false, true, 65, true},
};

std::mutex dialogLock;
// Guarded by dialogLock. Empty means that the environment decides.
TCompressorDialogFunc installedDialog;

int ClampQuality(int quality) { return quality < 0 ? 0 : quality > 100 ? 100 : quality; }

// A quality as the refusal text gives it: decimal digits only, 0 to 100; -1 for anything else.
int ParseQuality(std::string_view digits)
{
    int quality = 0;
    const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), quality);
    // from_chars takes a minus sign, so "-0" would pass as 0 without the test of the first
    // character. It also stops quietly at the first non-digit: "85x" yields 85 with end before the
    // x, which the last test refuses.
    if (digits.empty() || digits.front() == '-' || failure != std::errc() || end != digits.data() + digits.size())
        return -1;
    return quality <= 100 ? quality : -1;
}

// What a refusal adds where the value holds a blank, which no name or quality does.
const char* BlanksNote(std::string_view text)
{
    // Where char is signed, bytes from 0x80 up are negative and would count as blanks without the
    // cast.
    const bool blank = std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
    return blank ? "without blanks, " : "";
}

// What a refusal adds where the name holds a capital letter: the names are in small letters.
const char* CaseNote(std::string_view name)
{
    const bool capital = std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    return capital ? "written in small letters, " : "";
}

// LUMO2AVI_COMPRESSOR: "name" or "name:quality"; unset or blank means uncompressed. Blanks
// around the value (a value quoted with them, a line read from a file) are no part of it, as
// around LUMO2AVI_SCRIPT's. False for "cancel" and for a value that names no compressor, which
// error then describes.
bool ParseEnvironment(TCompressorChoice& choice, std::string& error)
{
    error.clear();
    const char* value = std::getenv("LUMO2AVI_COMPRESSOR");
    // Has to stay a named variable: text and name below are views into it.
    const AnsiString trimmed = AnsiString(value ? value : "").Trim();
    const std::string_view text = trimmed.empty() ? std::string_view("uncompressed") : std::string_view(trimmed);
    std::string_view name = text;
    // -1 stands for "no quality given", which keeps it apart from a real 0: "mjpeg:0" gives 0,
    // "mjpeg" the table's 85.
    int quality = -1;
    // The first colon splits the value, and the quality is judged before the name: "cancel:50"
    // cancels quietly, while "cancel:200" and "mjpeg:" are reported as bad qualities.
    if (auto colon = text.find(':'); colon != std::string_view::npos) {
        name = text.substr(0, colon);
        quality = ParseQuality(text.substr(colon + 1));
        if (quality < 0) {
            error = "LUMO2AVI_COMPRESSOR: bad quality in \"" + std::string(text) + "\" (" + BlanksNote(text) + "name:0..100)";
            return false;
        }
    }
    // error stays empty here, which is how callers tell a cancel from a refusal.
    if (name == "cancel")
        return false;
    const TCompressorEntry* entry = FindCompressorByName(name);
    if (!entry) {
        std::string known;
        for (const TCompressorEntry& e : Entries)
            known += std::string(e.shortName) + ", ";
        error = "LUMO2AVI_COMPRESSOR: unknown compressor \"" + std::string(name) + "\" (" + BlanksNote(name) + CaseNote(name) + "one of " +
                known + "cancel)";
        return false;
    }
    // choice is written only on success, so a refused or cancelled value leaves the caller's
    // choice as it was.
    choice.shortName = entry->shortName;
    choice.quality = quality >= 0 ? quality : entry->defaultQuality;
    return true;
}

bool ChooseFromEnvironment(TCompressorChoice& choice)
{
    std::string error;
    const bool chosen = ParseEnvironment(choice, error);
    if (!error.empty())
        std::fprintf(stderr, "%s\n", error.c_str());
    return chosen;
}

}  // namespace

const TCompressorEntry* FindCompressorByName(std::string_view shortName)
{
    // The comparison is exact, capitals included. The pointer returned leads into the constant
    // table, so it stays valid and nobody frees it.
    for (const TCompressorEntry& entry : Entries)
        if (shortName == entry.shortName)
            return &entry;
    return nullptr;
}

const TCompressorEntry* FindCompressorByHandler(FOURCC handler)
{
    if (handler == 0)
        handler = UncompressedHandler;
    for (const TCompressorEntry& entry : Entries)
        if (handler == entry.handler)
            return &entry;
    return nullptr;
}

const std::vector<TCompressorOption>& AviCompressorOptions()
{
    // Built once, on the first call, even if several threads arrive together; later calls return
    // the same list.
    static const std::vector<TCompressorOption> options = [] {
        std::vector<TCompressorOption> list;
        for (const TCompressorEntry& entry : Entries)
            list.push_back({entry.shortName, entry.displayName, entry.hasQuality, entry.defaultQuality});
        return list;
    }();
    return options;
}

std::string CompressorEnvironmentError()
{
    TCompressorChoice choice;
    std::string error;
    // The result is ignored because "cancel" returns false too; only the text tells whether the
    // value is wrong.
    ParseEnvironment(choice, error);
    return error;
}

void SetCompressorDialog(TCompressorDialogFunc dialog)
{
    std::lock_guard guard(dialogLock);
    installedDialog = std::move(dialog);
}

bool ChooseCompressor(TCompressorChoice& choice)
{
    TCompressorDialogFunc dialog;
    {
        // The dialog is copied and then run without the lock, so SetCompressorDialog need not wait
        // for the user's answer and cannot destroy a function that is still running.
        std::lock_guard guard(dialogLock);
        dialog = installedDialog;
    }
    if (!dialog)
        return ChooseFromEnvironment(choice);
    // A preset the table does not know is replaced before the dialog sees it. A known one is
    // passed on with its quality unchanged.
    if (choice.shortName.empty() || !FindCompressorByName(choice.shortName)) {
        choice.shortName = Entries[0].shortName;
        choice.quality = Entries[0].defaultQuality;
    }
    if (!dialog(choice))
        return false;
    const TCompressorEntry* entry = FindCompressorByName(choice.shortName);
    if (!entry) {
        std::fprintf(stderr, "compressor dialog: unknown compressor \"%s\"\n", choice.shortName.c_str());
        return false;
    }
    // The dialog's quality is pulled into range, 130 becoming 100, whereas the environment path
    // refuses such a value.
    choice.quality = ClampQuality(choice.quality);
    return true;
}
