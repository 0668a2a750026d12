/*
 * Keeps each control's properties in the control itself and mirrors them into an FLTK widget when
 * there is a window. Setters store the value first and then update the widget if one exists, so
 * the same calls work in scripted mode, where the constructors here attach none. Positions are
 * relative to the parent in design pixels; they are summed up the parent chain and scaled only
 * when the widget is placed. Captions pass through a virtual hook, which lets a label resize
 * itself, and are then reported to the application in scripted mode.
 */
#include "platform/gui/Controls.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Progress.H>
#include <FL/fl_draw.H>
#include <algorithm>

#include "platform/gui/Application.h"
#include "platform/gui/Form.h"
#include "platform/gui/Style.h"

namespace {

// A group whose frame starts half a text line down, with the caption drawn on the frame.
class GroupFrame : public Fl_Group {
public:
    GroupFrame() : Fl_Group(0, 0, 0, 0)
    {
        // An Fl_Group makes itself the current group when constructed; without end(), widgets
        // created later would be added to it automatically.
        end();
        align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT);   // the caption is ours to draw, on the frame
    }

    void draw() override
    {
        const int captionHeight = kFontSize;
        fl_color(color());
        fl_rectf(x(), y(), w(), h());
        fl_draw_box(FL_ENGRAVED_FRAME, x(), y() + captionHeight / 2, w(), h() - captionHeight / 2, color());
        if (label() && *label()) {
            fl_font(labelfont(), labelsize());
            int tw = 0, th = 0;
            fl_measure(label(), tw, th, 0);
            fl_color(color());
            // Blanks the frame line behind the caption, 2 pixels wider than the text on either
            // side, before the text is drawn over it.
            fl_rectf(x() + 6, y(), tw + 4, captionHeight);
            fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
            fl_draw(label(), x() + 8, y(), tw, captionHeight, FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
        }
        draw_children();
    }
};

void ApplyFont(Fl_Widget* widget)
{
    widget->labelfont(kFont);
    widget->labelsize(kFontSize);
}

} // namespace

TControl::TControl(TControl* parent) : parent_(parent), listedIn_(parent)
{
    if (listedIn_)
        listedIn_->children_.push_back(this);
}

// Works whichever of parent and child is destroyed first. A parent clears its children's
// listedIn_, so they do not reach into a dead list later; parent_ may then dangle, which is why it
// is only tested for null here and not followed.
TControl::~TControl()
{
    if (listedIn_)
        std::erase(listedIn_->children_, this);
    for (TControl* child : children_)
        child->listedIn_ = nullptr;   // a parent that goes first leaves no list behind

    if (!widget_)
        return;
    // FLTK's group deletes the widgets still in it, so they are taken out first; otherwise each
    // would be deleted twice.
    if (auto* group = widget_->as_group())
        while (group->children() > 0)
            group->remove(0);   // the children's controls delete their own widgets
    if (parent_ && widget_->parent())
        widget_->parent()->remove(widget_);
    if (parent_)
        delete widget_;   // a form deletes its own window
}

TForm* TControl::OwningForm()
{
    TControl* c = this;
    while (c->parent_)
        c = c->parent_;
    // Null when the topmost control is not a form.
    return dynamic_cast<TForm*>(c);
}

// FLTK places widgets relative to the window, not to their group, so the offsets of all ancestors
// are added up.
int TControl::ClientOriginX() const { return (parent_ ? parent_->ClientOriginX() : 0) + left_; }
int TControl::ClientOriginY() const { return (parent_ ? parent_->ClientOriginY() : 0) + top_; }

// A control without a parent only records its widget; it is neither added to a group nor placed.
void TControl::Attach(Fl_Widget* widget)
{
    widget_ = widget;
    if (!widget_)
        return;
    if (parent_)
        if (Fl_Group* group = parent_->ChildGroup())
            group->add(widget_);
    PlaceWidget();
}

void TControl::PlaceWidget()
{
    if (!widget_ || !parent_)
        return;
    const int x = parent_->ClientOriginX() + left_;
    const int y = parent_->ClientOriginY() + top_;
    // Both edges are scaled and then subtracted, so neighbours meet without a rounding gap: a
    // control at 10 of width 15 and the next at 25 both use Scaled(25).
    widget_->resize(Scaled(x), Scaled(y), Scaled(x + width_) - Scaled(x), Scaled(y + height_) - Scaled(y));
    Refresh();
}

void TControl::Refresh()
{
    if (!widget_)
        return;
    // Captions may reach past the widget (labels), so the parent repaints the area.
    if (widget_->parent())
        widget_->parent()->redraw();
    else
        widget_->redraw();
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    PlaceWidget();
}

void TControl::SetCaption(const AnsiString& caption)
{
    caption_ = caption;
    // Runs after caption_ is stored, because the label's override measures Caption().
    CaptionChanged();
    if (Application->Scripted())
        Application->CaptionChanged(this);
}

void TControl::CaptionChanged()
{
    if (widget_) {
        widget_->copy_label(caption_.c_str());
        Refresh();
    }
}

void TControl::SetEnabled(bool enabled)
{
    // Kept even without a widget, since Click() checks it for presses that do not come through
    // FLTK.
    enabled_ = enabled;
    if (widget_) {
        if (enabled)
            widget_->activate();
        else
            widget_->deactivate();
        Refresh();
    }
}

TLabel::TLabel(TControl* parent) : TControl(parent)
{
    if (Application->Windowed()) {
        auto* box = new Fl_Box(0, 0, 0, 0);
        box->box(FL_NO_BOX);
        box->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
        ApplyFont(box);
        Attach(box);
    }
}

void TLabel::CaptionChanged()
{
    TControl::CaptionChanged();
    if (Fl_Widget* w = Widget()) {
        int tw = 0, th = 0;
        // fl_measure uses the current font, so the widget's own must be set first; a starting
        // width of 0 means no wrapping.
        fl_font(w->labelfont(), w->labelsize());
        fl_measure(Caption().c_str(), tw, th, 0);
        // Back in design pixels, rounded up so the text always fits.
        SetBounds(Left(), Top(), static_cast<int>((tw + 2) / kLayoutScale + 0.99), Height());
    }
}

TButton::TButton(TControl* parent) : TControl(parent)
{
    if (Application->Windowed()) {
        auto* button = new Fl_Button(0, 0, 0, 0);
        ApplyFont(button);
        // FLTK takes a plain function pointer, so the lambda captures nothing and gets the button
        // through the user data.
        button->callback([](Fl_Widget*, void* self) { static_cast<TButton*>(self)->Click(); }, this);
        Attach(button);
    }
}

void TButton::SetDefault(bool value)
{
    default_ = value;
    if (Fl_Widget* w = Widget())
        static_cast<Fl_Button*>(w)->shortcut(value ? FL_Enter : 0);
    // Clearing the flag resets the form's default button only if it is this one; another button's
    // role is left alone.
    if (TForm* form = OwningForm())
        form->SetDefaultButton(value ? this : (form->DefaultButton() == this ? nullptr : form->DefaultButton()));
}

void TButton::Click()
{
    if (Enabled() && OnClick)
        OnClick(this);
}

TGroupBox::TGroupBox(TControl* parent) : TControl(parent)
{
    if (Application->Windowed()) {
        auto* frame = new GroupFrame();
        ApplyFont(frame);
        Attach(frame);
    }
}

int TGroupBox::ClientOriginX() const { return TControl::ClientOriginX(); }
int TGroupBox::ClientOriginY() const { return TControl::ClientOriginY(); }

Fl_Group* TGroupBox::ChildGroup() const { return Widget() ? Widget()->as_group() : nullptr; }

TProgressBar::TProgressBar(TControl* parent) : TControl(parent)
{
    if (Application->Windowed()) {
        auto* bar = new Fl_Progress(0, 0, 0, 0);
        bar->box(FL_THIN_DOWN_BOX);
        bar->color(FL_BACKGROUND2_COLOR, kProgressColor);
        Attach(bar);
        Show();
    }
}

void TProgressBar::SetMin(int value)
{
    min_ = value;
    Show();
}

void TProgressBar::SetMax(int value)
{
    max_ = value;
    Show();
}

// The upper bound is never below min_, as std::clamp requires: with min 50 and max 20, every value
// becomes 50.
void TProgressBar::SetPosition(int value)
{
    // The class library's bar keeps its position within its range.
    position_ = std::clamp(value, min_, std::max(min_, max_));
    Show();
}

void TProgressBar::Show()
{
    if (auto* bar = static_cast<Fl_Progress*>(Widget())) {
        bar->minimum(static_cast<float>(min_));
        // Keeps the drawn range at least 1 wide: min and max both 0 are shown as 0 to 1, an empty
        // bar at position 0.
        bar->maximum(static_cast<float>(std::max(max_, min_ + 1)));
        bar->value(static_cast<float>(position_));
        bar->redraw();
    }
}
