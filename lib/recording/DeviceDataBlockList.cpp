/*
 * Creates a storage's block records and rewrites a block's lock file whole for each entry added.
 */
#include "lib/recording/DeviceDataBlockList.h"

#include <memory>

#include "platform/vcl/Classes.h"
#include "platform/vcl/SysUtils.h"

// The typed lists of these records are part of the program's exported interface.
template class TtsTypedList<TDeviceDataBlock>;

void TDeviceDataBlock::WriteLockInfo(const AnsiString& start, const AnsiString& end, const AnsiString& reason)
{
    const AnsiString file = LockInfoFileName();
    ++lockCount;
    TStringList lines;
    if (FileExists(file))
        lines.LoadFromFile(file);
    else
        lines.Add("Version: 1");
    lines.Add(Format("%s, %s, %s", start.c_str(), end.c_str(), reason.c_str()));
    AnsiString text;
    // Ends every line with CR LF, the last too, so a second call writes the version line and two
    // entries.
    for (int i = 0; i < lines.Count(); ++i)
        text += lines[i] + "\r\n";
    // Creating empties an existing file, so its old lines must be loaded before this.
    const int h = FileCreate(file);
    if (h >= 0) {
        FileWrite(h, text.data(), text.Length());
        FileClose(h);
    }
    locked = true;
}

void TDeviceDataBlockList::AddBlock(const AnsiString& name, int32_t size, TDateTime startTime)
{
    auto block = std::make_unique<TDeviceDataBlock>();
    block->name = name;
    block->size = size;
    block->startTime = startTime;
    Add(block.get());   // write-locked; raises before taking ownership on failure
    // Without this the unique_ptr would delete the block the list now holds.
    block.release();
}
