/*
 * Wraps POSIX descriptor calls, path queries and small string helpers behind the class library's
 * function names. Both opening functions go through one retrying helper, and reads and writes loop
 * until the count is met, no more bytes move or an error stops them. The file calls report failure
 * as -1 or false, and the functions that split names work on the text alone.
 */
#include "platform/vcl/SysUtils.h"

#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/vcl/Streams.h"

namespace {

// Only the low two bits choose the access, so other bits in mode have no effect; a value matching
// neither write case opens for reading.
int OpenFlags(unsigned mode)
{
    switch (mode & 3) {
    case fmOpenWrite: return O_WRONLY;
    case fmOpenReadWrite: return O_RDWR;
    default: return O_RDONLY;
    }
}

// Retries an open that a signal interrupted; O_CLOEXEC keeps the descriptor from leaking into
// programs started by exec.
int OpenRetrying(const AnsiString& fileName, int flags)
{
    int h;
    do {
        h = ::open(fileName.c_str(), flags | O_CLOEXEC);
    } while (h < 0 && errno == EINTR);
    return h;
}

}  // namespace

int FileOpen(const AnsiString& fileName, unsigned mode)
{
    return OpenRetrying(fileName, OpenFlags(mode));
}

int FileOpenRegular(const AnsiString& fileName, unsigned mode)
{
    // Looked at before the open so that a device is not even opened; the open itself does not
    // wait either, in case the name was replaced in between, and the handle is checked again.
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    // O_NONBLOCK keeps a FIFO swapped in after the stat from blocking here; it is cleared again
    // before the handle is returned.
    const int h = OpenRetrying(fileName, OpenFlags(mode) | O_NONBLOCK);
    if (h < 0)
        return -1;
    if (::fstat(h, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(h);
        // Set after close, which may itself change errno.
        errno = EINVAL;
        return -1;
    }
    ::fcntl(h, F_SETFL, ::fcntl(h, F_GETFL) & ~O_NONBLOCK);
    return h;
}

int FileCreate(const AnsiString& fileName)
{
    int h;
    do {
        h = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    } while (h < 0 && errno == EINTR);
    return h;
}

int64_t FileSeek(int handle, int64_t offset, int origin)
{
    const int whence = origin == soFromCurrent ? SEEK_CUR : (origin == soFromEnd ? SEEK_END : SEEK_SET);
    const off_t r = ::lseek(handle, static_cast<off_t>(offset), whence);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

int FileRead(int handle, void* buffer, int count)
{
    if (count < 0)
        return -1;
    // A read may return less than asked for (signals, pipes); keep going until EOF.
    auto* p = static_cast<char*>(buffer);
    int done = 0;
    while (done < count) {
        const ssize_t n = ::read(handle, p + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Bytes already read have moved the file position, so they are reported instead of the
            // error; -1 means nothing was read.
            return done > 0 ? done : -1;
        }
        if (n == 0)
            break;
        done += static_cast<int>(n);
    }
    return done;
}

int FileWrite(int handle, const void* buffer, int count)
{
    if (count < 0)
        return -1;
    const auto* p = static_cast<const char*>(buffer);
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(handle, p + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // A short count can thus mean a failure, such as a disk that filled up after part of
            // the data went out; callers must compare it with count.
            return done > 0 ? done : -1;
        }
        if (n == 0)
            break;
        done += static_cast<int>(n);
    }
    return done;
}

bool FileTruncate(int handle, int64_t size)
{
    return size >= 0 && ::ftruncate(handle, static_cast<off_t>(size)) == 0;
}

// EINVAL means this kind of descriptor cannot be synced, such as a pipe, and counts as success.
bool FileFlush(int handle) { return ::fsync(handle) == 0 || errno == EINVAL; }

void FileClose(int handle)
{
    if (handle >= 0)
        ::close(handle);
}

int64_t FileSizeOf(int handle)
{
    struct stat st {};
    if (::fstat(handle, &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

bool FileExists(const AnsiString& fileName)
{
    struct stat st {};
    return ::stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const AnsiString& dirName)
{
    struct stat st {};
    return ::stat(dirName.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(const AnsiString& fileName) { return ::unlink(fileName.c_str()) == 0; }

bool RenameFile(const AnsiString& oldName, const AnsiString& newName)
{
    // An existing file under newName is replaced in one step; a move to another file system fails.
    return ::rename(oldName.c_str(), newName.c_str()) == 0;
}

bool ForceDirectories(const AnsiString& dirName)
{
    if (dirName.empty())
        return false;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(dirName.c_str()), ec);
    // The error code only keeps create_directories from throwing on a file system error; the
    // result is whether the folder is there now, so one that already existed gives true.
    return DirectoryExists(dirName);
}

AnsiString ExtractFilePath(const AnsiString& fileName)
{
    const size_t at = fileName.rfind(PathDelim);
    return at == std::string::npos ? AnsiString() : AnsiString(fileName.substr(0, at + 1));
}

AnsiString ExtractFileDir(const AnsiString& fileName)
{
    const size_t at = fileName.rfind(PathDelim);
    if (at == std::string::npos)
        return {};
    // The root keeps its slash: "/a" gives "/", while "/a/b" gives "/a".
    return AnsiString(fileName.substr(0, at == 0 ? 1 : at));
}

AnsiString ExtractFileName(const AnsiString& fileName)
{
    const size_t at = fileName.rfind(PathDelim);
    return at == std::string::npos ? fileName : AnsiString(fileName.substr(at + 1));
}

AnsiString ExtractFileExt(const AnsiString& fileName)
{
    const size_t dot = fileName.rfind('.');
    const size_t slash = fileName.rfind(PathDelim);
    // A dot before the last slash belongs to a folder: "/a.b/c" has no extension. A name such as
    // ".rc" is all extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return AnsiString(fileName.substr(dot));
}

AnsiString ChangeFileExt(const AnsiString& fileName, const AnsiString& extension)
{
    const AnsiString ext = ExtractFileExt(fileName);
    // "b.txt" loses its last 4 characters and extension is appended as given, so it must bring its
    // own dot.
    return AnsiString(fileName.substr(0, fileName.size() - ext.size())) + extension;
}

AnsiString IncludeTrailingPathDelimiter(const AnsiString& path)
{
    // An empty folder is the current one; a bare "/" would turn it into the root.
    if (path.empty())
        return "./";
    if (path.back() == PathDelim)
        return path;
    return path + "/";
}

AnsiString IntToStr(int64_t value) { return AnsiString(std::to_string(value)); }

int StrToInt(const AnsiString& s) { return s.ToInt(); }

int StrToIntDef(const AnsiString& s, int defaultValue) { return s.ToIntDef(defaultValue); }

AnsiString Format(const char* format, ...)
{
    AnsiString r;
    va_list args;
    va_start(args, format);
    r.vprintf(format, args);
    va_end(args);
    return r;
}
