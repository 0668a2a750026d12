/*
 * Puts one memory buffer between callers and a file handle. For reading, Fill loads the buffer
 * from filePos_, Read copies out of it, and Seek moves inside the loaded window or loads another.
 * For writing, Write collects bytes and FlushLocked passes them to the file when the buffer is
 * full, on Flush or on Close. bufferFilePos_ is the file offset of the window's first byte,
 * validBytes_ its loaded length, and cursor_ the place in the buffer that is read or filled next.
 */
#include "lib/recording/CachedFile.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/vcl/SysUtils.h"

TCachedFile::TCachedFile()
    : buffer_(std::make_unique<TQelMemoryStream>()), lock_(std::make_unique<TCriticalSection>())
{
}

TCachedFile::~TCachedFile()
{
    // Writes out what is still buffered. A failure cannot be reported from here, so a caller who
    // needs the result calls Close first.
    Close();
}

int TCachedFile::BufferSize()
{
    return static_cast<int>(buffer_->GetSize());
}

void TCachedFile::ResetBuffer()
{
    // filePos_ is left alone, so after a buffer resize the next Read refills from the same place
    // in the file.
    bufferFilePos_ = 0;
    cursor_ = 0;
    validBytes_ = 0;
}

void TCachedFile::SetBufferSize(int size)
{
    if (size < 0 || buffer_->GetSize() == size)
        return;
    std::lock_guard guard(*lock_);
    if (IsOpen() && (mode_ & 1))
        FlushLocked();
    buffer_->SetSize(size);
    ResetBuffer();
}

bool TCachedFile::CreateFile(const AnsiString& name)
{
    Close();
    std::lock_guard guard(*lock_);
    fileName_ = name;
    handle_ = FileCreate(name);
    mode_ = 1;
    writeError_ = false;
    ResetBuffer();
    return handle_ >= 0;
}

bool TCachedFile::Open(const AnsiString& name, int mode)
{
    Close();
    // Reads go only through the buffer, so opening without one is refused; by then the previous
    // file is already closed. CreateFile has no such check because Write can do without a buffer.
    if (buffer_->GetSize() == 0)
        return false;
    std::lock_guard guard(*lock_);
    fileName_ = name;
    mode_ = mode;
    writeError_ = false;
    handle_ = FileOpenRegular(name, static_cast<unsigned>(mode));
    ResetBuffer();
    filePos_ = 0;
    return handle_ >= 0;
}

int64_t TCachedFile::FileSize() const
{
    return handle_ >= 0 ? FileSizeOf(handle_) : -1;
}

void TCachedFile::Fill()
{
    const int64_t bufferSize = buffer_->GetSize();
    if (filePos_ >= 0 && FileSeek(handle_, filePos_, 0) == filePos_) {
        // A regular file gives the whole request unless it ends; keep asking in case it
        // comes in pieces, so that a short read is taken for the end only when it is one.
        int64_t got = 0;
        uint8_t* dest = buffer_->Memory();
        while (got < bufferSize) {
            const int r = FileRead(handle_, dest + got, static_cast<int>(bufferSize - got));
            if (r < 0) {
                // -1 is kept only when the error came before any byte; otherwise the bytes already
                // read are served first.
                if (got == 0)
                    got = -1;
                break;
            }
            if (r == 0)
                break;
            got += r;
        }
        validBytes_ = got;
    } else {
        // The seek did not land on filePos_: take over the handle's real position and leave the
        // window empty, so Read returns nothing.
        filePos_ = FileSeek(handle_, 0, 1);
        validBytes_ = 0;
    }
    bufferFilePos_ = filePos_;
    cursor_ = 0;
}

int TCachedFile::Read(void* destination, uint32_t count)
{
    // A negative filePos_ is what a failed Seek leaves behind; reads give 0 until a later Seek
    // succeeds.
    if (!IsOpen() || filePos_ < 0)
        return 0;
    if (validBytes_ == 0)
        Fill();
    if (validBytes_ <= 0)
        return 0;
    auto* out = static_cast<uint8_t*>(destination);
    // Capped so that the count returned fits in an int.
    int64_t remaining = std::min<int64_t>(count, 0x7FFFFFFF);
    int64_t copied = 0;
    // With a full window of 100 bytes, the cursor at 90 and 250 bytes wanted, the chunks are 10,
    // 100, 100 and 40, with a Fill before each of the last three.
    int64_t chunk = std::min<int64_t>(remaining, validBytes_ - cursor_);
    while (remaining > 0 && validBytes_ > 0) {
        if (chunk > 0) {
            std::memcpy(out + copied, buffer_->Memory() + cursor_, static_cast<size_t>(chunk));
            cursor_ += chunk;
            filePos_ += chunk;
            copied += chunk;
            remaining -= chunk;
        }
        if (remaining > 0) {
            if (cursor_ == validBytes_)
                Fill();
            if (validBytes_ <= cursor_)
                break;   // end of the file, or a read error
            chunk = std::min<int64_t>(remaining, validBytes_ - cursor_);
        }
    }
    return static_cast<int>(copied);
}

// The caller holds lock_. With nothing pending it still returns false if an earlier write failed.
bool TCachedFile::FlushLocked()
{
    if (cursor_ <= 0)
        return !writeError_;
    // The callback can veto the write; the pending bytes are then dropped and the file counts as
    // failed.
    if (beforeFlush_ && !beforeFlush_()) {
        cursor_ = 0;
        writeError_ = true;
        return false;
    }
    const uint8_t* from = buffer_->Memory();
    int64_t done = 0;
    while (done < cursor_) {
        const int w = FileWrite(handle_, from + done, static_cast<int>(cursor_ - done));
        if (w <= 0)
            break;
        done += w;
    }
    const bool ok = done == cursor_;
    // The buffer is emptied even after a failed write; writeError_ then makes Write refuse more
    // data until a file is opened or created.
    cursor_ = 0;
    if (!ok)
        writeError_ = true;
    return ok && !writeError_;
}

bool TCachedFile::Flush()
{
    if (!IsOpen())
        return false;
    std::lock_guard guard(*lock_);
    return FlushLocked();
}

int TCachedFile::Write(const void* source, uint32_t count)
{
    if (!IsOpen())
        return -1;
    std::lock_guard guard(*lock_);
    if (!IsOpen())
        return -1;   // closed by another thread while we waited
    if (writeError_)
        return 0;
    const int64_t bufferSize = buffer_->GetSize();
    const auto* in = static_cast<const uint8_t*>(source);
    int64_t remaining = std::min<int64_t>(count, 0x7FFFFFFF);
    int64_t written = 0;
    if (bufferSize <= 0) {
        // No buffer: straight to the file.
        while (written < remaining) {
            const int w = FileWrite(handle_, in + written, static_cast<int>(remaining - written));
            if (w <= 0) {
                writeError_ = true;
                return 0;
            }
            written += w;
        }
        return static_cast<int>(written);
    }
    // With a buffer of 100 holding 80 bytes, writing 150 copies 20 and flushes, copies 100 and
    // flushes, then leaves 30 pending.
    int64_t chunk = std::min<int64_t>(remaining, bufferSize - cursor_);
    while (chunk > 0) {
        std::memcpy(buffer_->Memory() + cursor_, in + written, static_cast<size_t>(chunk));
        cursor_ += chunk;
        written += chunk;
        remaining -= chunk;
        // Flushing as soon as the buffer fills means the next chunk always has room.
        if (cursor_ == bufferSize && !FlushLocked()) {
            // A failed flush reports 0 for the whole call, even if earlier chunks reached the
            // file.
            written = 0;
            remaining = 0;
        }
        chunk = std::min<int64_t>(remaining, bufferSize - cursor_);
    }
    return static_cast<int>(written);
}

int64_t TCachedFile::Seek(int64_t offset, int origin)
{
    if (!IsOpen())
        return -1;
    int64_t target = offset;
    if (origin == 1) {
        // From an invalid position a relative move stays invalid; only origin 0 or 2 can recover.
        if (filePos_ < 0 || __builtin_add_overflow(filePos_, offset, &target))
            target = -1;
    } else if (origin == 2) {
        const int64_t end = FileSize();
        if (end < 0 || __builtin_add_overflow(end, offset, &target))
            target = -1;
    } else if (origin != 0) {
        return filePos_;
    }
    if (target == filePos_)
        return filePos_;
    if (target < 0) {
        filePos_ = -1;
        return filePos_;
    }
    // The target is already loaded, so only the cursor moves and the file is not touched.
    if (validBytes_ > 0 && target >= bufferFilePos_ && target - bufferFilePos_ < validBytes_) {
        filePos_ = target;
        cursor_ = target - bufferFilePos_;
        return filePos_;
    }
    if (filePos_ >= 0 && target < filePos_) {
        // Backward: load so that three quarters of the buffer lie before the target, which
        // makes stepping back through a recording cheap.
        const int64_t start = std::max<int64_t>(target - (3 * buffer_->GetSize()) / 4, 0);
        // With a buffer of 1000 and a target of 5000, start is 4250 and cursor_ becomes 750. Near
        // the beginning of the file start is held at 0.
        filePos_ = FileSeek(handle_, start, 0);
        Fill();
        if (validBytes_ > 0 && target >= bufferFilePos_ && target - bufferFilePos_ < validBytes_) {
            filePos_ = target;
            cursor_ = target - bufferFilePos_;
            return filePos_;
        }
        // The file shrank under us: fall through to the forward rule.
    }
    const int64_t end = FileSize();
    // A target exactly at the end is allowed, and Read then returns 0; anything beyond it makes
    // the position invalid.
    if (end < 0 || target > end) {
        filePos_ = -1;
        return filePos_;
    }
    filePos_ = FileSeek(handle_, target, 0);
    Fill();
    return filePos_;
}

bool TCachedFile::Close()
{
    std::lock_guard guard(*lock_);
    // With no file open, the result still reflects a write error left by the last file opened for
    // writing.
    bool ok = !writeError_ || !(mode_ & 1);
    if (handle_ >= 0) {
        // In a file opened for reading, cursor_ counts bytes consumed, so flushing would try to
        // write cached data back.
        if (mode_ & 1)
            ok = FlushLocked();
        FileClose(handle_);
        handle_ = -1;
    }
    return ok;
}
