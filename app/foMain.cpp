/*
 * Lays out the window's controls, ties their events to the form's methods and passes Go, close
 * queries and application messages on through the handler slots. The slots are empty during
 * construction and are filled by the form's creator. Data comes back through UpdateView, which
 * copies the model's fields into the controls and keeps no pointer to it.
 */
#include "app/foMain.h"

#include "platform/gui/Application.h"
#include "platform/vcl/SysUtils.h"

TMainForm* MainForm = nullptr;

TMainForm::TMainForm(TObject* owner) : TForm(owner)
{
    SetCaption("Lumo2Avi");
    SetClientSize(342, 133);
    SetPosition(poScreenCenter);

    laVersionNumber = std::make_unique<TLabel>(this);
    laVersionNumber->SetBounds(304, 8, 21, 13);
    // Stands only until the first UpdateView puts the model's version here.
    laVersionNumber->SetCaption("1.1.1");

    laVersion = std::make_unique<TLabel>(this);
    laVersion->SetBounds(256, 8, 40, 13);
    laVersion->SetCaption("Version:");

    btGo = std::make_unique<TButton>(this);
    btGo->SetBounds(16, 8, 75, 25);
    btGo->SetCaption("Go");
    btGo->SetTabOrder(0);
    btGo->SetDefault(true);
    btGo->OnClick = [this](TObject* sender) { btGoClick(sender); };

    GroupBox1 = std::make_unique<TGroupBox>(this);
    GroupBox1->SetBounds(16, 48, 320, 78);
    GroupBox1->SetCaption("Progress");
    GroupBox1->SetTabOrder(1);

    laConvertedFrames = std::make_unique<TLabel>(GroupBox1.get());
    laConvertedFrames->SetBounds(16, 48, 89, 13);
    laConvertedFrames->SetCaption("Converted frames :");

    laFrameCount = std::make_unique<TLabel>(GroupBox1.get());
    laFrameCount->SetBounds(106, 48, 6, 13);
    laFrameCount->SetCaption("0");

    pbProgress = std::make_unique<TProgressBar>(GroupBox1.get());
    pbProgress->SetBounds(15, 32, 294, 7);
    pbProgress->SetMin(0);
    pbProgress->SetMax(100);
    pbProgress->SetTabOrder(0);

    OnCloseQuery = [this](TObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };
    OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };

    hookId_ = Application->HookMainWindow([this](TMessage& message) { return AppHook(message); });
    Show();
}

TMainForm::~TMainForm()
{
    // The hook captures this form, so it is removed before the form goes; left in place, it would
    // call into a destroyed object.
    Application->UnhookMainWindow(hookId_);
    CloseQueryHandler = nullptr;
    MessageHandler = nullptr;
    GoHandler = nullptr;
}

// GoHandler must be set by the time a click arrives: calling an empty std::function throws.
void TMainForm::btGoClick(TObject*) { GoHandler(); }

void TMainForm::FormCloseQuery(TObject*, bool& canClose) { CloseQueryHandler(canClose); }

void TMainForm::FormClose(TObject*, TCloseAction&) { PostQuitMessage(0); }

bool TMainForm::AppHook(TMessage& message)
{
    bool handled = false;
    // The slot may be empty, as after the controller's destructor clears it; the message then
    // counts as not handled.
    if (MessageHandler)
        MessageHandler(message, handled);
    return handled;
}

void TMainForm::UpdateView(const foMainModel* model)
{
    laVersionNumber->SetCaption(model->version);
    btGo->SetEnabled(!model->busy);
    pbProgress->SetMax(model->progressMaximum);
    pbProgress->SetPosition(model->progressPosition);
    // Position 25 with maximum 300 reads "25 of 300"; a new run starts at "0 of 0".
    laFrameCount->SetCaption(Format("%d of %d", model->progressPosition, model->progressMaximum));
}
