#include "app/foMainCtrl.h"

#include "app/AppMessages.h"
#include "app/AviThread.h"
#include "app/ConvertLumo2Avi.h"
#include "app/RecordingName.h"
#include "app/Version.h"
#include "app/foMain.h"
#include "platform/gui/Application.h"
#include "platform/gui/Dialogs.h"
#include "platform/vcl/SysUtils.h"

const char* const kConvertingFinished = "Converting finished.";
const char* const kConvertFailed = "Error! Convert failed.";
const char* const kCannotCloseWhileBusy = "While processing frames you can not close the program.";

foMainCtrl::foMainCtrl()
{
    mainForm = new TMainForm(nullptr);
    mainForm->GoHandler = [this] { OnGo(); };
    mainForm->MessageHandler = [this](TMessage& message, bool& handled) { OnAppMessage(message, handled); };
    mainForm->CloseQueryHandler = [this](bool& canClose) { OnCloseQuery(canClose); };
    aviThread = std::make_unique<TAviThread>();
    const TVersion version;
    model = std::make_unique<foMainModel>();
    model->version = version.versionString;
    mainForm->UpdateView(model.get());
}

foMainCtrl::~foMainCtrl()
{
    // From here on the form forwards nothing to the controller.
    mainForm->MessageHandler = nullptr;
    model.reset();
    aviThread.reset();   // ends and joins the worker before its objects go
}

void foMainCtrl::OnGo()
{
    TOpenDialog dialog;
    dialog.Filter = kRecordingFilter;
    dialog.NameRule = RecordingNameRefusal;   // what the dialog takes, the run takes
    dialog.Options |= ofHideReadOnly | ofAllowMultiSelect | ofPathMustExist | ofFileMustExist | ofEnableSizing;
    if (!dialog.Execute())
        return;

    // The dialog has refused, in a box, every name its rule does not take: each chosen file is
    // a recording's video index. Each base name keeps its own folder (the chosen files may come
    // from several), so nothing depends on the current directory.
    TStringList bases;
    for (int i = 0; i < dialog.Files.Count(); ++i)
        bases.Add(RecordingBase(dialog.Files[i]));
    // Converted in time order, into a file named after the earliest recording, beside it; among
    // equals (copies, recordings without times) the order the user chose them in decides.
    const AnsiString sourcePath;   // the base names carry their folders
    TConvertLumo2Avi::OrderAsPlanned(sourcePath, bases);

    // Each run counts from 0 of its own total: a run that fails or is cancelled before its
    // first frame must not show the counts of the run before.
    model->busy = true;
    model->progressPosition = 0;
    model->progressMaximum = 0;
    mainForm->UpdateView(model.get());

    aviThread->sourcePath = sourcePath;
    aviThread->SetFileList(&bases);
    aviThread->outputName = bases[0] + ".avi";
    aviThread->SetActive(true);
}

void foMainCtrl::EndRun(const char* message)
{
    ShowMessage(message);
    model->busy = false;
    mainForm->UpdateView(model.get());
}

void foMainCtrl::OnAppMessage(TMessage& message, bool& handled)
{
    switch (message.Msg) {
    case WM_CONVERT_FINISHED:
        EndRun(kConvertingFinished);
        break;
    case WM_CONVERT_FAILED:
        EndRun(kConvertFailed);
        break;
    case WM_FRAMES_WRITTEN:
        model->progressPosition = static_cast<int32_t>(message.WParam);
        mainForm->UpdateView(model.get());
        break;
    case WM_FRAME_TOTAL:
        model->progressMaximum = static_cast<int32_t>(message.WParam);
        mainForm->UpdateView(model.get());
        break;
    default:
        return;
    }
    handled = true;
}

void foMainCtrl::OnCloseQuery(bool& canClose)
{
    canClose = !model->busy;
    if (model->busy)
        ShowMessage(kCannotCloseWhileBusy);
}
