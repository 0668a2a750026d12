#include "app/CompressorPrompt.h"

#include "platform/avifile/CompressorDialog.h"
#include "platform/gui/Application.h"
#include "platform/gui/Dialogs.h"

namespace {

bool AskOnGuiThread(TCompressorChoice& choice)
{
    const auto& options = AviCompressorOptions();
    std::vector<TChoiceItem> items;
    int selected = 0;
    for (size_t i = 0; i < options.size(); ++i) {
        items.push_back({ options[i].displayName, options[i].hasQuality, options[i].defaultQuality });
        if (options[i].shortName == choice.shortName)
            selected = static_cast<int>(i);
    }
    int quality = choice.quality;
    if (quality < 0 || quality > 100)
        quality = options.empty() ? 75 : options[selected].defaultQuality;
    if (!ShowChoiceDialog("Video Compression", "Compressor:", items, selected, quality))
        return false;
    choice.shortName = options[selected].shortName;
    choice.quality = options[selected].hasQuality ? quality : options[selected].defaultQuality;
    return true;
}

} // namespace

void InstallCompressorPrompt()
{
    if (!Application->Windowed()) {
        // Scripted: the choice comes from the environment, checked now rather than when the
        // first picture is ready.
        if (const std::string error = CompressorEnvironmentError(); !error.empty() && Application->Scripted())
            Application->ScriptFailed(error);
        return;
    }
    SetCompressorDialog([](TCompressorChoice& choice) {
        bool accepted = false;
        // Once the message loop has ended nobody can answer: that is a cancel.
        if (!Application->InvokeOnGuiThread([&] { accepted = AskOnGuiThread(choice); }))
            return false;
        return accepted;
    });
}
