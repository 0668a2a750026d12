#pragma once
// The invisible form the application treats as its main form, so that the visible window
// is not the one whose closing ends the application by itself.
#include "platform/gui/Form.h"

class TDummyForm : public TForm {
public:
    explicit TDummyForm(TObject* owner);
};

extern TDummyForm* DummyForm;
