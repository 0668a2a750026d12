#pragma once
// Why a JPEG recording gave no picture: its pictures are sampled in a way the JPEG decoder
// does not take. Looked at only once a run has failed, so that the user learns more than
// "no picture could be decoded".
#include "platform/vcl/Classes.h"

// The sampling of the first of the recording's JPEG pictures the decoder refuses for it, as
// "2x2, 1x2, 1x2" (horizontal x vertical, per component in frame order); empty when none of
// its first pictures is such a JPEG picture. indexFile is the recording's Video index.
AnsiString RefusedJpegSampling(const AnsiString& indexFile);
