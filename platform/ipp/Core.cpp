/*
 * Answers the start-up call with ippStsNoErr whatever level is passed.
 */
#include "platform/ipp/Core.h"

int ippStaticInit(int) { return ippStsNoErr; }
