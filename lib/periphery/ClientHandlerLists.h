#pragma once
// The lists of device groups and encoders that the client handler looks items up in. Other
// modules of the product make and fill them; the handler only reads them, so the items stay
// opaque here and only the reading members of these lists exist (no constructor, destructor
// or virtual table): they are instantiated in ClientHandlerLists.cpp.
#include "lib/containers/TypedList.h"

class TDeviceGroup;
class TOrvantaEncoder;

using TDeviceGroupList = TtsTypedList<TDeviceGroup>;
using TOrvantaEncoderList = TtsTypedList<TOrvantaEncoder>;

extern template TDeviceGroup* TtsTypedList<TDeviceGroup>::Get(int);
extern template void TtsTypedList<TDeviceGroup>::ReadLock();
extern template void TtsTypedList<TDeviceGroup>::ReadUnlock();
extern template TOrvantaEncoder* TtsTypedList<TOrvantaEncoder>::Get(int);
extern template void TtsTypedList<TOrvantaEncoder>::ReadLock();
extern template void TtsTypedList<TOrvantaEncoder>::ReadUnlock();
