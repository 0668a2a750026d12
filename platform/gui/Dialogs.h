#pragma once
// Message boxes and the file-open dialog; in scripted mode they answer themselves.
#include <functional>
#include <vector>

#include "platform/vcl/Classes.h"

// A modal box with the text and an OK button. In scripted mode the text is printed on
// standard output as one line.
void ShowMessage(const AnsiString& text);

enum TOpenOption {
    ofHideReadOnly = 1 << 0,
    ofAllowMultiSelect = 1 << 1,
    ofPathMustExist = 1 << 2,
    ofFileMustExist = 1 << 3,
    ofEnableSizing = 1 << 4,
};

// Picks existing files. Filter is "Description|pattern[;pattern]" (pairs may repeat);
// patterns match as file names do here, case and all. NameRule, when set, is the owner's own
// rule for the names it takes: why a name is refused (with its path), empty when taken. After
// Execute, FileName is the first chosen file and Files all of them, each with its full path.
//
// A name the dialog could not have chosen (see Refusal) is refused whole: in the window a box
// says why and Execute answers as cancelled.
//
// In scripted mode the choice comes from LUMO2AVI_SCRIPT: the file names it holds one per
// line, or, when it names an existing regular file that is no recording index (*.index), the names
// listed in that text file (UTF-8, a byte-order mark skipped, or UTF-16 with its mark: see
// ListText.h; relative names are taken from the list file's folder, as playlists do). No name
// in the value means Cancel. A name the dialog could not have chosen (missing, a folder, no
// regular file, not taken by the filter or the rule, unreadable), a list file that cannot be
// read, is not text or not UTF-8 text, or one that names nothing fails
// the script (TApplication::ScriptFailed) with a message naming the path, and the list file it
// came from; the dialog is cancelled.
class TOpenDialog : public TObject {
public:
    explicit TOpenDialog(TObject* owner = nullptr) {}

    AnsiString Title = "Open";
    AnsiString Filter;
    AnsiString InitialDir;
    unsigned Options = ofHideReadOnly | ofEnableSizing;

    std::function<AnsiString(const AnsiString& name)> NameRule;

    AnsiString FileName;
    TStringList Files;

    bool Execute();

    // The names a script gives (exposed for tests). A value naming a file that cannot be read or
    // is not a text list, or a list that names nothing, gives no names and the reason in error
    // (for a file that is not text, nameRule's refusal of it when it has one); listFile is set
    // to the list file the names came from, empty when they stand in the value itself.
    static std::vector<AnsiString> ScriptedNames(const AnsiString& script, AnsiString* error = nullptr,
                                                 AnsiString* listFile = nullptr,
                                                 const std::function<AnsiString(const AnsiString& name)>& nameRule = {});
    // Why the dialog, as set up, could not have chosen the named file; empty when it could.
    AnsiString Refusal(const AnsiString& name) const;
    // Whether the file name (without folder) matches a pattern of Filter.
    bool FilterTakes(const AnsiString& name) const;
};

// A list to choose one entry from, with an optional quality setting (0..100) for entries
// that have one. True with the choice made, false when cancelled. GUI thread only.
struct TChoiceItem {
    AnsiString caption;
    bool hasQuality = false;
    int defaultQuality = 75;   // what the setting shows when the entry is picked
};
bool ShowChoiceDialog(const AnsiString& title, const AnsiString& listCaption,
                      const std::vector<TChoiceItem>& items, int& selected, int& quality);
