#include "app/ConvertLumo2Avi.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/AppMessages.h"
#include "app/AviSave.h"
#include "lib/recording/IndexFile.h"
#include "lib/recording/VideoDataStream.h"
#include "lib/video/MivexData.h"
#include "lib/video/QelBitmap.h"
#include "lib/video/QuorvinData.h"
#include "lib/video/VideoDecoder.h"
#include "platform/vcl/Rect.h"
#include "platform/win32/Win32.h"

namespace {

// MPEG-4 and H.264 delta frames cannot start a picture sequence.
bool IsDeltaFrame(uint8_t frameType) { return frameType == 4 || frameType == 8; }

// Completes the file when the run leaves early by an exception: what Open made is always
// closed, and a file without a frame is not left behind.
class TWriterGuard {
public:
    TWriterGuard(TAVISave& writer, const int32_t& written) : writer(writer), written(written) {}
    ~TWriterGuard()
    {
        if (!armed)
            return;
        if (written > 0)
            writer.Close();
        else
            writer.Abandon();
    }
    void Disarm() { armed = false; }

private:
    TAVISave& writer;
    const int32_t& written;
    bool armed = true;
};

} // namespace

TConvertLumo2Avi::TConvertLumo2Avi(HWND target)
    : target(target),
      decoder(std::make_unique<TVideoDecoder>()),
      videoInput(std::make_unique<TDeviceDataInput>()),
      mivexInput(std::make_unique<TDeviceDataInput>()),
      quorvinInput(std::make_unique<TDeviceDataInput>()),
      mivexData(std::make_unique<TMivexData>()),
      quorvinData(std::make_unique<TQuorvinData>()),
      picture(std::make_unique<TQelBitmap>(true)),
      readBuffer(std::make_unique<TVideoDataStream>()),
      currentFrame(std::make_unique<TVideoDataStream>())
{
    videoInput->streamName = "Video";
    mivexInput->streamName = "Mivex";
    quorvinInput->streamName = "Quorvin";
}

TConvertLumo2Avi::~TConvertLumo2Avi() = default;

void TConvertLumo2Avi::OpenInputs(const AnsiString& base)
{
    videoInput->SetFileName(base);
    mivexInput->SetFileName(base);
    quorvinInput->SetFileName(base);
}

void TConvertLumo2Avi::TakeFrame(TDeviceDataFrame frame)
{
    ++recordsTaken;
    if (frame.indexVersion >= 2) {
        currentFrame->SetRaw(true);
        currentFrame->SetSize(0);
        currentFrame->LoadFromStream(readBuffer.get());
        currentFrame->SetRaw(false);   // parses the frame header
        return;
    }
    // An old payload is a bare JPEG picture: nothing of the container is read as a header.
    if (currentFrame->IsRaw())
        currentFrame->SetRaw(false);
    currentFrame->SetSize(0);
    currentFrame->LoadFromStream(readBuffer.get());
    currentFrame->frameType = 0;
    currentFrame->rotation = 0;
    currentFrame->keyFrame = true;
    currentFrame->doubleFields = false;
    currentFrame->doubleLines = false;
}

int32_t TConvertLumo2Avi::FramesDue(double time, double firstTime)
{
    if (time == 0)
        return 0;
    const double due = std::trunc((time - firstTime) * 24 * 60 * 60 * 25 + 1);
    // A damaged time (NaN, infinite, ages away) cannot be placed on the grid: it adds no frame.
    if (!(due >= std::numeric_limits<int32_t>::min() && due <= std::numeric_limits<int32_t>::max()))
        return 0;
    return static_cast<int32_t>(due);
}

TDeviceDataResult TConvertLumo2Avi::Advance(TDeviceDataFrame& frame, double after, const AnsiString& path,
                                            const TStringList* list, int& listIndex)
{
    TDeviceDataResult result = videoInput->ReadNext(frame, readBuffer.get(), after);
    // A recording that has ended (or cannot be read at all) hands over to the next one.
    while ((result == deEndOfFileReached || result == deOpenFileError) && listIndex + 1 < list->Count()) {
        ++listIndex;
        OpenInputs(path + (*list)[listIndex]);
        result = videoInput->ReadNext(frame, readBuffer.get(), after);
    }
    if (result == deNoError)
        TakeFrame(frame);
    return result;
}

bool TConvertLumo2Avi::DecodeCurrent()
{
    return decoder->Decode(currentFrame.get(), currentFrame->frameType, picture.get(), currentFrame->rotation, 1,
                           currentFrame->doubleFields, currentFrame->doubleLines, nullptr);
}

void TConvertLumo2Avi::DrawOverlays(double time)
{
    // The records hold fractions of the picture the analytics saw, which is the one shown.
    const TRect view(0, 0, picture->width, picture->height);
    TDeviceDataFrame found;
    if (mivexInput->GetDataForDateTime(found, readBuffer.get(), time, true) == deNoError) {
        mivexData->Load(readBuffer->Memory(), static_cast<int32_t>(readBuffer->GetSize()));
        mivexData->Draw(picture.get(), picture->width, view, picture->height, 0, 0);
    }
    if (quorvinInput->GetDataForDateTime(found, readBuffer.get(), time, true) == deNoError) {
        quorvinData->Load(readBuffer->Memory(), static_cast<int32_t>(readBuffer->GetSize()));
        quorvinData->Draw(picture.get(), picture->width, view, picture->height, 0, 0);
    }
}

void TConvertLumo2Avi::NoteNothingConverted(const AnsiString& path, const TStringList* list)
{
    if (recordsTaken > 0) {
        failure = { TConvertFailure::NoPictureDecoded, IndexFileName(path + (*list)[0], "Video") };
        return;
    }
    // The first recording whose video stream gave nothing says why.
    failure = UnreadableRecording(path + (*list)[0]);
    for (int i = 0; i < list->Count() && failure.reason == TConvertFailure::NoRecordRead; ++i) {
        const TConvertFailureNote note = UnreadableRecording(path + (*list)[i]);
        if (note.reason == TConvertFailure::RecordingNotOpened)
            failure = note;
    }
}

TConvertResult TConvertLumo2Avi::Convert(const AnsiString& path, const TStringList* list, const AnsiString& outputName)
{
    failure = {};
    recordsTaken = 0;
    if (!list || list->Count() == 0) {
        failure = { TConvertFailure::RecordingNotOpened, path };
        return crNothingWritten;
    }

    // Counted wide: many large recordings together may hold more records than an int32.
    int64_t total = 0;
    for (int i = 0; i < list->Count(); ++i) {
        videoInput->SetFileName(path + (*list)[i]);
        total += videoInput->Count();
    }
    total = std::min<int64_t>(total, std::numeric_limits<int32_t>::max());
    PostMessage(target, WM_FRAME_TOTAL, static_cast<WPARAM>(total), 0);

    int listIndex = 0;
    OpenInputs(path + (*list)[0]);
    TDeviceDataFrame frame;
    double after = 0;
    TDeviceDataResult result = Advance(frame, after, path, list, listIndex);

    // The run starts at the first frame that can stand alone. A decoder that reorders pictures
    // (B-frames) gives its first picture only some frames later, so once such a frame has gone
    // in, the frames after it go in too until a picture comes out.
    bool decoded = false;
    bool started = false;
    while (result == deNoError) {
        if (started || !IsDeltaFrame(currentFrame->frameType)) {
            started = true;
            if (DecodeCurrent()) {
                decoded = true;
                break;
            }
        }
        after = frame.time;
        result = Advance(frame, after, path, list, listIndex);
        if (result != deNoError)
            OutputDebugStringA("error");   // the records ended before a picture came out
    }
    if (!decoded || picture->IsEmpty()) {
        NoteNothingConverted(path, list);
        return crNothingWritten;
    }

    const double firstTime = frame.time;
    after = firstTime;
    int32_t written = 0;
    TAVISave writer;
    TWriterGuard guard(writer, written);
    if (!writer.Open(picture->width, -picture->height, outputName.c_str())) {
        guard.Disarm();
        if (!writer.TemporaryName().empty() && !writer.aviFile)
            failure = { TConvertFailure::OutputNotWritable, writer.TemporaryName() };
        else
            failure = { TConvertFailure::PictureRefused, outputName };
        writer.Abandon();
        return writer.Cancelled() ? crCancelled : crNothingWritten;
    }

    for (;;) {
        if (decoded)
            DrawOverlays(frame.time);
        result = Advance(frame, after, path, list, listIndex);
        if (decoded) {
            const int32_t due = FramesDue(result == deNoError ? frame.time : 0, firstTime);
            bool held = false;   // the picture is in the writer: repeats need no new copy
            while (written < due) {
                const bool ok = held ? writer.Repeat(1, true) : writer.Write(*picture, 1, true);
                if (!ok) {
                    failure = { TConvertFailure::WriteFailed, writer.TemporaryName() };
                    throw EWriteError("Could not write the AVI file " + outputName);
                }
                held = true;
                ++written;
                PostMessage(target, WM_FRAMES_WRITTEN, static_cast<WPARAM>(written), 0);
            }
        }
        if (result != deNoError)
            break;
        after = frame.time;
        decoded = DecodeCurrent();
    }

    guard.Disarm();
    if (written == 0) {
        failure = { TConvertFailure::NothingToWrite, IndexFileName(path + (*list)[0], "Video") };
        writer.Abandon();
        return crNothingWritten;
    }
    const std::string temporaryName = writer.TemporaryName();
    if (!writer.Close()) {
        failure = { TConvertFailure::WriteFailed, temporaryName };
        throw EWriteError("Could not complete the AVI file " + outputName);
    }
    return crFinished;
}
