#pragma once
// The compressor choice offered when an AVI file is opened. The GUI layer installs the
// dialog once at start-up; without one (scripted mode, tests) the choice comes from the
// environment variable LUMO2AVI_COMPRESSOR.
#include <functional>
#include <string>
#include <vector>

struct TCompressorOption {
    std::string shortName;     // "uncompressed", "mjpeg", "ffv1", "mpeg4", "h264"
    std::string displayName;   // text shown in the dialog
    bool hasQuality;           // whether the quality setting means anything for it
    int defaultQuality;        // 0..100, higher is better
};

// Every compressor the AVI layer can write, in the order the dialog shows them.
const std::vector<TCompressorOption>& AviCompressorOptions();

struct TCompressorChoice {
    std::string shortName;
    int quality;               // 0..100; ignored where the option has no quality setting
};

// Shows the dialog with choice preset; fills choice and returns true, or false when cancelled.
// Called on the conversion worker thread: marshalling to the GUI thread is the dialog's job.
using TCompressorDialogFunc = std::function<bool(TCompressorChoice& choice)>;

// Installs the dialog (an empty function uninstalls it). Installed once, before any conversion.
void SetCompressorDialog(TCompressorDialogFunc dialog);

// Asks for a compressor: the installed dialog, or LUMO2AVI_COMPRESSOR when none is installed
// (a short name, default "uncompressed"; "cancel" or an unknown name cancels).
bool ChooseCompressor(TCompressorChoice& choice);

// What is wrong with LUMO2AVI_COMPRESSOR (an unknown name, a bad quality), so that a script can
// be refused before it runs; empty when it is unset or names a compressor or "cancel".
std::string CompressorEnvironmentError();
