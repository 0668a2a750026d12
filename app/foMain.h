#pragma once
// The one visible window: version, Go button and progress. It holds no logic; three handler
// slots connect it to the controller, which redraws it through UpdateView.
#include <functional>
#include <memory>

#include "app/foMainModel.h"
#include "platform/gui/Form.h"
#include "platform/win32/Messages.h"

class TMainForm : public TForm {
public:
    explicit TMainForm(TObject* owner);
    ~TMainForm() override;

    void UpdateView(const foMainModel* model);

    void btGoClick(TObject* sender);
    void FormCloseQuery(TObject* sender, bool& canClose);
    void FormClose(TObject* sender, TCloseAction& action);
    bool AppHook(TMessage& message);

    std::unique_ptr<TLabel> laVersionNumber;
    std::unique_ptr<TLabel> laVersion;
    std::unique_ptr<TButton> btGo;
    std::unique_ptr<TGroupBox> GroupBox1;
    std::unique_ptr<TLabel> laConvertedFrames;
    std::unique_ptr<TLabel> laFrameCount;
    std::unique_ptr<TProgressBar> pbProgress;

    std::function<void()> GoHandler;
    std::function<void(TMessage& message, bool& handled)> MessageHandler;
    std::function<void(bool& canClose)> CloseQueryHandler;

private:
    int hookId_ = 0;
};

// The unit's form variable. The controller makes its window with new and never stores it
// here, so it stays empty; it exists because the program exports it by name.
extern TMainForm* MainForm;
