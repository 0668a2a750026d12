/*
 * Gives the form a fixed caption and size, without controls.
 */
#include "app/foDummy.h"

TDummyForm* DummyForm = nullptr;

TDummyForm::TDummyForm(TObject* owner) : TForm(owner)
{
    SetCaption("Dummy");
    SetClientSize(486, 289);
}
