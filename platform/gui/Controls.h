#pragma once
// The controls of a form. Each holds its own properties; with a window it also owns the
// FLTK widget that shows them. Positions are in pixels, relative to the parent's client area.
#include <functional>
#include <memory>
#include <vector>

#include "platform/vcl/Classes.h"

class Fl_Widget;
class Fl_Group;
class TForm;

using TNotifyEvent = std::function<void(TObject* sender)>;

class TControl : public TObject {
public:
    explicit TControl(TControl* parent);
    ~TControl() override;

    void SetBounds(int left, int top, int width, int height);
    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    void SetCaption(const AnsiString& caption);
    const AnsiString& Caption() const { return caption_; }

    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }

    void SetTabOrder(int order) { tabOrder_ = order; }
    int TabOrder() const { return tabOrder_; }

    TControl* Parent() const { return parent_; }
    // The controls made with this one as their parent, in the order they were made.
    const std::vector<TControl*>& Children() const { return children_; }
    TForm* OwningForm();

    // Window position of the client area's top-left corner.
    virtual int ClientOriginX() const;
    virtual int ClientOriginY() const;

protected:
    // Gives the control its widget (with a window only); the parent's group takes it in.
    void Attach(Fl_Widget* widget);
    Fl_Widget* Widget() const { return widget_; }
    void Detach() { widget_ = nullptr; }   // the widget is gone (a form deletes its window)
    virtual Fl_Group* ChildGroup() const { return nullptr; }
    virtual void CaptionChanged();
    void Refresh();

private:
    void PlaceWidget();

    TControl* parent_;
    TControl* listedIn_;             // the parent whose Children() lists this control
    std::vector<TControl*> children_;
    Fl_Widget* widget_ = nullptr;    // owned by the parent's group once attached
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    AnsiString caption_;
    bool enabled_ = true;
    int tabOrder_ = 0;
};

// A text; like the class library's label it sizes itself to its caption.
class TLabel : public TControl {
public:
    explicit TLabel(TControl* parent);

protected:
    void CaptionChanged() override;
};

class TButton : public TControl {
public:
    explicit TButton(TControl* parent);

    TNotifyEvent OnClick;
    // The default button answers the Enter key (and is the one a script presses).
    void SetDefault(bool value);
    bool Default() const { return default_; }
    // Presses the button: runs OnClick when the button is enabled.
    void Click();

private:
    bool default_ = false;
};

// A framed group of controls with its caption on the frame.
class TGroupBox : public TControl {
public:
    explicit TGroupBox(TControl* parent);
    int ClientOriginX() const override;
    int ClientOriginY() const override;

protected:
    Fl_Group* ChildGroup() const override;
};

class TProgressBar : public TControl {
public:
    explicit TProgressBar(TControl* parent);
    void SetMin(int value);
    void SetMax(int value);
    void SetPosition(int value);
    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }

private:
    void Show();
    int min_ = 0, max_ = 100, position_ = 0;
};
