// Explicit instantiations of the locked list for the element types of the class library, so
// that their members, virtual table and type record are defined once here and exported by the
// executable that links this object.
#include "lib/containers/TypedList.h"
#include "platform/vcl/AnsiString.h"
#include "platform/vcl/DateTime.h"

template class TtsTypedList<int>;
template class TtsTypedList<AnsiString>;
template class TtsTypedList<TDateTime>;
