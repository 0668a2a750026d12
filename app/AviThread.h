#pragma once
// The program's conversion worker: each activation runs one conversion, deactivates the
// thread and posts the run's end message to the application window.
#include <memory>

#include "lib/periphery/DVThread.h"
#include "platform/vcl/Classes.h"
#include "platform/win32/Messages.h"

class TConvertLumo2Avi;

class TAviThread : public TDVThread {
public:
    // Created suspended; the first SetActive(true) starts it. Messages go to target.
    explicit TAviThread(HWND target = nullptr);
    ~TAviThread() override;

    void SetFileList(const TStringList* names);

    AnsiString sourcePath;   // put before each name of the list: a folder with a trailing
                             // delimiter, or empty when the names carry their own folders
    AnsiString outputName;   // AVI file name, with its folder

    TConvertLumo2Avi* Converter() const { return converter.get(); }

protected:
    void Work() override;

private:
    // The run's closing lines on the debugger output: why it failed (failureLine, when it did),
    // then what it wrote and skipped, last. They follow the counter's last line of the run.
    void WriteRunEnd(const AnsiString& failureLine, bool fileKept = true);

    HWND target;
    std::unique_ptr<TConvertLumo2Avi> converter;
    std::unique_ptr<TStringList> fileList;
};
