#pragma once
// A growing file written back to the disk while it grows, so that the flush that makes it
// durable at the end has little left to wait for. What is written but not yet known to be on
// the disk stays below two chunks: each chunk, once written, is handed to the disk at once, and
// the chunk before it is waited for and its pages leave the cache. The next writes then take
// pages just freed rather than fresh ones, which on a virtual machine cost more than the copy.
#include <cstdint>

class TFileWriteBack {
public:
    // The calls on the system, each returning 0 or the system's error number; a seam for tests.
    class System {
    public:
        virtual ~System() = default;
        // Starts writing the range to the disk.
        virtual int Start(int fd, int64_t offset, int64_t length) = 0;
        // Waits until the range is on the disk, then lets its cached pages go.
        virtual int Settle(int fd, int64_t offset, int64_t length) = 0;
        // Makes the whole file durable.
        virtual int Flush(int fd) = 0;
    };
    // Linux's ranged write-back, page cache advice and fsync.
    static System& Linux();

    // Small enough to keep little in the cache, large enough to keep a slow disk busy while the
    // next chunk is made.
    static constexpr int64_t kChunk = int64_t(4) << 20;

    explicit TFileWriteBack(int fd, System& system = Linux(), int64_t chunk = kChunk);

    // The file's data now reaches `end` (its furthest byte written so far). False when the disk
    // reported an error: the file is not whole. A file system without ranged write-back leaves
    // everything to Flush.
    bool Wrote(int64_t end);
    // True once the whole file is on the disk.
    bool Flush();

private:
    bool Outcome(int error);

    int fd;
    System& system;
    int64_t chunk;
    int64_t started = 0; // handed to the disk up to here
    int64_t settled = 0; // on the disk and out of the cache up to here
    bool available = true;
};
