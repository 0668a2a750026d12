/*
 * Puts a failed run's reason into words and works out which file of an unreadable recording to
 * blame. UnreadableRecording tests the files from the outside in: whether they open, whether the
 * data file can hold a record, and whether an index entry lies inside it. The note it returns
 * carries a reason and a path, which DescribeConvertFailure turns into one line.
 */
#include "app/ConvertFailure.h"

#include <filesystem>
#include <fstream>

#include "app/JpegSamplingProbe.h"
#include "lib/recording/DeviceDataInput.h"
#include "lib/recording/IndexFile.h"

namespace {

bool CanOpenForReading(const AnsiString& name)
{
    // Checked before opening: a FIFO would block the open.
    std::error_code ec;
    // The error_code overload reports a missing or unreachable path as false instead of throwing.
    if (!std::filesystem::is_regular_file(std::filesystem::path(name.c_str()), ec))
        return false;
    std::ifstream probe(name.c_str(), std::ios::binary);
    return static_cast<bool>(probe);
}

} // namespace

// The switch has no default, so a new reason needs its own case here; without one the line would
// end after "Convert failed: ".
AnsiString DescribeConvertFailure(const TConvertFailureNote& note)
{
    const AnsiString path = "\"" + note.path + "\"";
    AnsiString reason;
    switch (note.reason) {
    case TConvertFailure::None:
        reason = "no reason noted";
        break;
    case TConvertFailure::RecordingNotOpened:
        reason = "no readable recording: cannot open " + path;
        break;
    case TConvertFailure::NoRecordRead:
        reason = "no readable recording: no record could be read from " + path;
        break;
    case TConvertFailure::NoPictureDecoded:
        reason = "no picture could be decoded from " + path;
        // The recording is examined again only for this reason. An empty answer means no sampling
        // to report, and the line stays at the path alone.
        if (const AnsiString sampling = RefusedJpegSampling(note.path); !sampling.IsEmpty())
            reason += ": its JPEG pictures are sampled " + sampling + " (horizontal x vertical, per component), "
                      "which the JPEG decoder does not take; it takes chroma sampled 1x1 with luma 1x1, 2x1, "
                      "1x2 or 2x2, and grey";
        break;
    case TConvertFailure::NothingToWrite:
        reason = "no frame is due on the 25 per second grid for the pictures of " + path;
        break;
    case TConvertFailure::OutputNotWritable:
        reason = "the output folder cannot be written: cannot create " + path;
        break;
    case TConvertFailure::OutputIsFolder:
        reason = "the output name " + path + " is taken by a folder";
        break;
    case TConvertFailure::PictureRefused:
        reason = "the compressor does not take pictures of this size for " + path;
        break;
    case TConvertFailure::WriteFailed:
        reason = "could not write " + path + ": the disk is full or the file size limit is reached";
        break;
    }
    return "Convert failed: " + reason;
}

bool OutputTakenByFolder(const AnsiString& outputName)
{
    std::error_code ec;
    // A name that does not exist, or cannot be examined, counts as not taken.
    return std::filesystem::is_directory(std::filesystem::path(outputName.c_str()), ec);
}

TConvertFailureNote UnreadableRecording(const AnsiString& base)
{
    const AnsiString index = IndexFileName(base, "Video");
    const AnsiString data = DataFileName(base, "Video");
    // The index is tried first, so when neither file opens it is the index that is named.
    for (const AnsiString& file : { index, data })
        if (!CanOpenForReading(file))
            return { TConvertFailure::RecordingNotOpened, file };
    // A data file too short for any record is what could not be read. Otherwise the index is:
    // it lists no record (empty or garbage), or none that lies inside the data file.
    TDeviceDataInput input;
    input.streamName = "Video";
    input.SetFileName(base);
    // Requires an index entry: with a count of 0 the data file is not blamed, the loop below does
    // not run, and the index is named.
    if (input.Count() > 0 && !input.DataCanHoldARecord())
        return { TConvertFailure::NoRecordRead, data };
    // One entry inside the data file is enough to blame the data: the index did point at a place
    // that exists. With three entries all outside it, the loop finds none and the index is named.
    for (int i = 0; i < input.Count(); ++i)
        if (input.PayloadInside(i))
            return { TConvertFailure::NoRecordRead, data };
    return { TConvertFailure::NoRecordRead, index };
}
