#include "app/RecordingName.h"

#include "lib/recording/IndexFile.h"
#include "platform/vcl/SysUtils.h"

namespace {
// The video stream's index suffix, as IndexFileName writes it.
const AnsiString kIndexSuffix = IndexFileName("", "Video");
} // namespace

const char* const kRecordingFilter = "LUMO Video Files|*.Video.index";

AnsiString RecordingBase(const AnsiString& indexFile)
{
    const AnsiString name = ExtractFileName(indexFile);
    // The whole suffix, not the first ".Video": "a.Videos.Video.index" is the recording
    // "a.Videos", and a name without anything before the suffix has no base.
    if (name.size() <= kIndexSuffix.size() || name.compare(name.size() - kIndexSuffix.size(), kIndexSuffix.size(), kIndexSuffix) != 0)
        return "";
    return indexFile.substr(0, indexFile.size() - kIndexSuffix.size());
}

AnsiString RecordingNameRefusal(const AnsiString& file)
{
    if (!RecordingBase(file).IsEmpty())
        return "";
    // Said of a name that differs in case alone too (the desktop's dialog lists c.VIDEO.INDEX).
    return "\"" + file + "\" is not a recording: choose its video index, named Name.Video.index as the recorder "
           "writes it (ending in \".Video.index\" spelt so: a capital V and the other letters small)";
}
