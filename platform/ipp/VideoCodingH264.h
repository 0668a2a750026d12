#pragma once
// All H.264 sample-level primitives of the decoder, for one include.
#include "platform/ipp/VideoCodingH264Bits.h"
#include "platform/ipp/VideoCodingH264Deblock.h"
#include "platform/ipp/VideoCodingH264Inter.h"
#include "platform/ipp/VideoCodingH264Recon.h"
