#pragma once
// The controller: owns the view model and the conversion worker, answers the main window's
// events, and alone changes the model.
#include <memory>

#include "app/foMainModel.h"
#include "platform/win32/Messages.h"

class TMainForm;
class TAviThread;

// Texts the user sees.
extern const char* const kConvertingFinished;   // "Converting finished."
extern const char* const kConvertFailed;        // "Error! Convert failed."
extern const char* const kCannotCloseWhileBusy;

class foMainCtrl {
public:
    foMainCtrl();
    ~foMainCtrl();
    foMainCtrl(const foMainCtrl&) = delete;
    foMainCtrl& operator=(const foMainCtrl&) = delete;

    void OnGo();
    void OnAppMessage(TMessage& message, bool& handled);
    void OnCloseQuery(bool& canClose);

    TMainForm* MainForm() const { return mainForm; }
    const foMainModel* Model() const { return model.get(); }
    TAviThread* Worker() const { return aviThread.get(); }

private:
    void EndRun(const char* message);

    TMainForm* mainForm = nullptr;   // never destroyed: it stays until the process ends
    std::unique_ptr<foMainModel> model;
    std::unique_ptr<TAviThread> aviThread;
};
