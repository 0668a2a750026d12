#include "app/WinMain.h"
#include "platform/gui/Application.h"

int main()
{
    WinMain();
    return Application->ExitCode();
}
