#include "app/AviThread.h"

#include "app/AppMessages.h"
#include "app/ConvertLumo2Avi.h"
#include "platform/gui/Application.h"
#include "platform/win32/LargeBlocks.h"
#include "platform/win32/Win32.h"

TAviThread::TAviThread(HWND target)
    : TDVThread(true),
      target(target ? target : Application->Handle()),
      converter(std::make_unique<TConvertLumo2Avi>(this->target)),
      fileList(std::make_unique<TStringList>())
{
    threadName = "AviThread";
}

TAviThread::~TAviThread()
{
    // A run in progress finishes first: the conversion does not look at the terminate request.
    Stop();
    converter.reset();
    fileList.reset();
}

void TAviThread::SetFileList(const TStringList* names)
{
    fileList->Clear();
    if (names)
        fileList->AddStrings(*names);
}

void TAviThread::Work()
{
    try {
        const TConvertResult result = converter->Convert(sourcePath, fileList.get(), outputName);
        if (result == crNothingWritten)
            OutputDebugStringA(DescribeConvertFailure(converter->Failure()).c_str());
        SetActive(false);
        // A run that converted nothing is no success; a cancelled compressor choice is the
        // user's own decision and ends the run as usual.
        PostMessage(target, result == crNothingWritten ? WM_CONVERT_FAILED : WM_CONVERT_FINISHED, 0, 0);
    } catch (const std::exception& e) {
        const TConvertFailureNote& failure = converter->Failure();
        OutputDebugStringA(failure.reason != TConvertFailure::None ? DescribeConvertFailure(failure).c_str()
                                                                    : (AnsiString("Convert failed: ") + e.what()).c_str());
        PostMessage(target, WM_CONVERT_FAILED, 0, 0);
        SetActive(false);
    } catch (...) {
        PostMessage(target, WM_CONVERT_FAILED, 0, 0);
        SetActive(false);
    }
    // Picture memory the run's decoders gave back is kept for the next decoder of the run;
    // between runs the program may stay idle for long.
    lumo::ReleaseKeptLargeBlocks();
}
