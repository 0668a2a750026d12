#pragma once
// The one exception of the H.264 decoder: thrown by header and macroblock parsing on an
// invalid stream, caught by the decoder's frame entry and by the segment decoder's task loop.
#include "umc/core/Status.h"

namespace UMC {

class h264_exception {
public:
    explicit h264_exception(Status s = UMC_ERR_INVALID_STREAM) : status(s) {}
    virtual ~h264_exception() = default;
    Status GetStatus() const { return status; }

private:
    Status status;
};

} // namespace UMC
