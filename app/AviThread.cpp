#include "app/AviThread.h"

#include <vector>

#include "app/AppMessages.h"
#include "app/ConvertLumo2Avi.h"
#include "platform/gui/Application.h"
#include "platform/win32/LargeBlocks.h"
#include "platform/win32/ProcessSignals.h"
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

void TAviThread::WriteRunEnd(const AnsiString& failureLine, bool fileKept)
{
    std::vector<std::string> lines;
    if (!failureLine.IsEmpty())
        lines.push_back(failureLine);
    lines.push_back(converter->RunSummary(fileKept));
    // Set at once: an interrupt before they are written says these, not the run's counts so far.
    SetClosingLines(std::move(lines));
    auto write = [] {
        Application->FlushProgress();
        SayClosingLines([](const std::string& line) { OutputDebugStringA(line.c_str()); });
    };
    // Behind the run's progress messages, where they go to the application window.
    if (target != Application->Handle() || !Application->PostTask(write))
        write();
}

void TAviThread::Work()
{
    try {
        const TConvertResult result = converter->Convert(sourcePath, fileList.get(), outputName);
        WriteRunEnd(result == crNothingWritten ? DescribeConvertFailure(converter->Failure()) : AnsiString());
        SetActive(false);
        // A run that converted nothing is no success; a cancelled compressor choice is the
        // user's own decision and ends the run as usual.
        PostMessage(target, result == crNothingWritten ? WM_CONVERT_FAILED : WM_CONVERT_FINISHED, 0, 0);
    } catch (const std::exception& e) {
        const TConvertFailureNote& failure = converter->Failure();
        WriteRunEnd(failure.reason != TConvertFailure::None ? DescribeConvertFailure(failure)
                                                            : AnsiString("Convert failed: ") + e.what(),
                    false);
        PostMessage(target, WM_CONVERT_FAILED, 0, 0);
        SetActive(false);
    } catch (...) {
        WriteRunEnd(AnsiString(), false);
        PostMessage(target, WM_CONVERT_FAILED, 0, 0);
        SetActive(false);
    }
    // Picture memory the run's decoders gave back is kept for the next decoder of the run;
    // between runs the program may stay idle for long.
    lumo::ReleaseKeptLargeBlocks();
}
