#pragma once
// The class library's system utilities: file handles and names, number formatting.
#include <cstdint>

#include "platform/vcl/AnsiString.h"
#include "platform/vcl/DateTime.h"
#include "platform/vcl/Exception.h"

constexpr char PathDelim = '/';

// File handles are the operating system's descriptors; -1 means failure.
int FileOpen(const AnsiString& fileName, unsigned mode);   // fmOpenRead/Write/ReadWrite
// FileOpen for a regular file only: a FIFO, a device or a folder fails at once with errno
// EINVAL (a FIFO would otherwise block the open until a writer comes), a missing file with ENOENT.
int FileOpenRegular(const AnsiString& fileName, unsigned mode);
int FileCreate(const AnsiString& fileName);                 // creates or truncates, read/write
int64_t FileSeek(int handle, int64_t offset, int origin);   // new position, or -1
int FileRead(int handle, void* buffer, int count);          // bytes read, or -1
int FileWrite(int handle, const void* buffer, int count);   // bytes written, or -1
bool FileTruncate(int handle, int64_t size);
bool FileFlush(int handle);
void FileClose(int handle);
int64_t FileSizeOf(int handle);                             // -1 on failure

bool FileExists(const AnsiString& fileName);
bool DirectoryExists(const AnsiString& dirName);
bool DeleteFile(const AnsiString& fileName);
bool RenameFile(const AnsiString& oldName, const AnsiString& newName);
bool ForceDirectories(const AnsiString& dirName);

AnsiString ExtractFilePath(const AnsiString& fileName);   // up to and including the last '/'
AnsiString ExtractFileDir(const AnsiString& fileName);    // the same without the trailing '/'
AnsiString ExtractFileName(const AnsiString& fileName);
AnsiString ExtractFileExt(const AnsiString& fileName);    // with the dot, or empty
AnsiString ChangeFileExt(const AnsiString& fileName, const AnsiString& extension);
AnsiString IncludeTrailingPathDelimiter(const AnsiString& path);

AnsiString IntToStr(int64_t value);
int StrToInt(const AnsiString& s);                        // EConvertError on a bad number
int StrToIntDef(const AnsiString& s, int defaultValue);
AnsiString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
