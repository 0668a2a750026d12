#include "platform/gui/Form.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include "platform/gui/Application.h"
#include "platform/gui/Style.h"

TForm::TForm(TObject* owner) : TControl(nullptr)
{
    if (Application->Windowed()) {
        window_ = new Fl_Double_Window(100, 100);
        window_->end();   // children are added explicitly, never by FLTK's current group
        window_->labelfont(kFont);
        window_->labelsize(kFontSize);
        window_->callback(
            [](Fl_Widget*, void* self) {
                // Escape is not a way to close this window; the title bar's button is.
                if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape)
                    return;
                // Like a posted close message: handled in turn by the message loop, or by the
                // loop of a modal box that is still open. A close that arrives with the
                // dismissal of a handler's box is so asked once that handler has finished, not
                // inside it, where it would be refused because the handler has not yet said
                // that the program is idle.
                auto* form = static_cast<TForm*>(self);
                Application->PostTask([form] {
                    if (Application->IsShown(form))
                        form->Close();
                });
            },
            this);
        Attach(window_);
    }
}

TForm::~TForm()
{
    Application->FormDestroyed(this);
    Detach();
    delete window_;
}

Fl_Group* TForm::ChildGroup() const { return window_; }

void TForm::CaptionChanged()
{
    if (window_)
        window_->copy_label(Caption().c_str());
}

void TForm::SetClientSize(int width, int height)
{
    clientWidth_ = width;
    clientHeight_ = height;
    if (window_)
        window_->size(Scaled(width), Scaled(height));
}

void TForm::Show()
{
    visible_ = true;
    Application->FormShown(this, true);
    if (window_) {
        if (position_ == poScreenCenter && !window_->shown()) {
            int sx, sy, sw, sh;
            Fl::screen_work_area(sx, sy, sw, sh);
            window_->position(sx + (sw - window_->w()) / 2, sy + (sh - window_->h()) / 2);
        }
        window_->show();
    }
}

void TForm::Hide()
{
    visible_ = false;
    Application->FormShown(this, false);
    if (window_)
        window_->hide();
}

void TForm::Close()
{
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    if (!canClose)
        return;
    TCloseAction action = caHide;
    if (OnClose)
        OnClose(this, action);
    if (action != caNone)
        Hide();
}
