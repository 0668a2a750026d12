#pragma once
// A top-level window. With a display it is an FLTK window; in scripted mode it exists
// without one, and its controls work the same.
#include <functional>

#include "platform/gui/Controls.h"

class Fl_Double_Window;

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TPosition { poDesigned, poScreenCenter };

using TCloseQueryEvent = std::function<void(TObject* sender, bool& canClose)>;
using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;

class TForm : public TControl {
public:
    explicit TForm(TObject* owner = nullptr);
    ~TForm() override;

    void SetClientSize(int width, int height);
    int ClientWidth() const { return clientWidth_; }
    int ClientHeight() const { return clientHeight_; }
    void SetPosition(TPosition position) { position_ = position; }

    void Show();
    void Hide();
    bool Visible() const { return visible_; }
    // Asks OnCloseQuery; when it agrees runs OnClose and hides the form.
    void Close();

    TCloseQueryEvent OnCloseQuery;
    TCloseEvent OnClose;

    TButton* DefaultButton() const { return defaultButton_; }
    void SetDefaultButton(TButton* button) { defaultButton_ = button; }

    int ClientOriginX() const override { return 0; }
    int ClientOriginY() const override { return 0; }

protected:
    Fl_Group* ChildGroup() const override;
    void CaptionChanged() override;

private:
    Fl_Double_Window* window_ = nullptr;
    int clientWidth_ = 0, clientHeight_ = 0;
    TPosition position_ = poDesigned;
    bool visible_ = false;
    TButton* defaultButton_ = nullptr;
};
