/*
 * Defines the text constants once, so that units including the header share the same objects.
 */
#include "lib/periphery/LibraryConstants.h"

const AnsiString SoftwareVersionText = "The software version is <b>";
const AnsiString VersionOne = "1.0";
const AnsiString VersionTwo = "2.0";
const AnsiString LineBreak = "\r\n";
const AnsiString MissedText = "MISSED";
const AnsiString UnknownText = "UNKNOWN";
