#include "lib/periphery/ClientHandlerLists.h"

// The reading members only, as the program exports them; an item is never destroyed through
// these lists, so their element types need not be complete.
template TDeviceGroup* TtsTypedList<TDeviceGroup>::Get(int);
template void TtsTypedList<TDeviceGroup>::ReadLock();
template void TtsTypedList<TDeviceGroup>::ReadUnlock();
template TOrvantaEncoder* TtsTypedList<TOrvantaEncoder>::Get(int);
template void TtsTypedList<TOrvantaEncoder>::ReadLock();
template void TtsTypedList<TOrvantaEncoder>::ReadUnlock();
