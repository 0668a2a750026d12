#include "platform/avifile/FileWriteBack.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

class LinuxWriteBack final : public TFileWriteBack::System {
public:
    int Start(int fd, int64_t offset, int64_t length) override
    {
        return ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE) == 0 ? 0 : errno;
    }
    int Settle(int fd, int64_t offset, int64_t length) override
    {
        // The wait reports a failed write-back of the range once only (a later fsync of this
        // descriptor does not report it again), so its result must be kept.
        if (::sync_file_range(fd, offset, length,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
            return errno;
        ::posix_fadvise(fd, offset, length, POSIX_FADV_DONTNEED); // advice only
        return 0;
    }
    int Flush(int fd) override { return ::fsync(fd) == 0 ? 0 : errno; }
};

// The errors of a file or file system that cannot write back a range, rather than of a disk.
bool Unsupported(int error) { return error == EINVAL || error == ESPIPE || error == ENOSYS || error == EOPNOTSUPP; }

} // namespace

TFileWriteBack::System& TFileWriteBack::Linux()
{
    static LinuxWriteBack system;
    return system;
}

TFileWriteBack::TFileWriteBack(int fd, System& system, int64_t chunk) : fd(fd), system(system), chunk(chunk) {}

bool TFileWriteBack::Outcome(int error)
{
    if (error != 0 && Unsupported(error)) {
        available = false;
        return true;
    }
    return error == 0;
}

bool TFileWriteBack::Wrote(int64_t end)
{
    if (!available || end - started < chunk)
        return true;
    if (!Outcome(system.Start(fd, started, end - started)))
        return false;
    if (available && started > settled && !Outcome(system.Settle(fd, settled, started - settled)))
        return false;
    settled = started;
    started = end;
    return true;
}

bool TFileWriteBack::Flush() { return system.Flush(fd) == 0; }
