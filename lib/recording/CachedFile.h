#pragma once
// A memory buffer in front of one file, so that the store's many small reads and writes
// become large block transfers. An instance is used in one direction: a reader opens and
// seeks and reads; a writer creates and appends. Positions are 64-bit.
//
// Nothing a writer hands over is lost silently: a failed or short flush (also the one in
// Close or in a buffer resize) sets a sticky error; from then on Write refuses (returns 0),
// because any later byte would land at the wrong offset. Close reports it too.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "lib/recording/QelMemoryStream.h"
#include "platform/vcl/AnsiString.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/SyncObjs.h"

class TCachedFile : public TObject {
public:
    static constexpr int ModeRead = 0x40;    // read access, others may read and write
    static constexpr int ModeWrite = 0x21;   // write access, others may read

    TCachedFile();
    ~TCachedFile() override;

    // Pending write bytes are flushed before the buffer changes size (a failure is sticky).
    void SetBufferSize(int size);
    int BufferSize();
    // Creates or truncates the file for appending; an open file is closed first.
    bool CreateFile(const AnsiString& name);
    // Refuses (false) while the buffer size is 0; an open file is closed first.
    bool Open(const AnsiString& name, int mode);
    int Read(void* destination, uint32_t count);
    // Returns count, -1 when no file is open, 0 when a flush failed or an earlier one had.
    int Write(const void* source, uint32_t count);
    // Origin 0 (start), 1 (current), 2 (end). Returns the new position, -1 when the file is
    // closed or the target is outside the file.
    int64_t Seek(int64_t offset, int origin);
    bool Flush();
    // Runs before each flush of a writer's pending bytes: false fails the flush (sticky) with
    // nothing written. A recording's data file flushes its index with it, so that the index on
    // the disk is never behind the data.
    void SetBeforeFlush(std::function<bool()> before) { beforeFlush_ = std::move(before); }
    // Flushes a writer's pending bytes and closes; false when anything written was lost.
    bool Close();

    bool IsOpen() const { return handle_ >= 0; }
    // A writer's bytes not yet flushed.
    int64_t Pending() const { return (mode_ & 1) ? cursor_ : 0; }
    // Length of the open file as the system reports it now; -1 when closed.
    int64_t FileSize() const;
    // Sticky: a flush failed since the last Open or CreateFile.
    bool WriteError() const { return writeError_; }
    const AnsiString& FileName() const { return fileName_; }
    int Mode() const { return mode_; }

private:
    void ResetBuffer();
    void Fill();
    bool FlushLocked();

    AnsiString fileName_;
    int handle_ = -1;
    int mode_ = 0;
    std::unique_ptr<TQelMemoryStream> buffer_;
    int64_t bufferFilePos_ = 0;
    int64_t cursor_ = 0;
    int64_t validBytes_ = 0;
    std::unique_ptr<TCriticalSection> lock_;
    int64_t filePos_ = 0;
    bool writeError_ = false;
    std::function<bool()> beforeFlush_;
};
