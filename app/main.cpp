#include "app/WinMain.h"
#include "platform/gui/Application.h"
#include "platform/win32/ProcessSignals.h"

int main()
{
    // First, while this is the only thread: every thread made later leaves the interrupts
    // to the signal thread.
    InstallProcessSignals();
    WinMain();
    return Application->ExitCode();
}
