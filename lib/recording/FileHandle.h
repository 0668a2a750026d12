#pragma once
// Closes a platform file handle when it goes out of scope, also when an allocation throws.
#include "platform/vcl/SysUtils.h"

class TFileHandleGuard {
public:
    explicit TFileHandleGuard(int handle) : handle_(handle) {}
    ~TFileHandleGuard()
    {
        if (handle_ >= 0)
            FileClose(handle_);
    }
    TFileHandleGuard(const TFileHandleGuard&) = delete;
    TFileHandleGuard& operator=(const TFileHandleGuard&) = delete;
    int Get() const { return handle_; }
    bool Valid() const { return handle_ >= 0; }

private:
    int handle_;
};
