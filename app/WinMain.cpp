#include "app/WinMain.h"

#include <memory>

#include "app/CompressorPrompt.h"
#include "app/CtrlMain.h"
#include "app/foDummy.h"
#include "lib/video/LibavcodecLog.h"
#include "platform/gui/Application.h"
#include "platform/ipp/Core.h"
#include "platform/vcl/Exception.h"

int WinMain()
{
    try {
        // libavcodec registers its codecs itself; only its messages are set to go our way.
        RouteLibavcodecLog();
        ippStaticInit(1);
        if (!Application->Initialize())
            return 1;   // no display: said on standard error
        Application->Title = "Lumo2Avi";
        Application->CreateForm(DummyForm);
        Application->ShowMainForm = false;
        InstallCompressorPrompt();
        auto ctrlMain = std::make_unique<CtrlMain>();
        Application->Run();
        ctrlMain.reset();
    } catch (const Exception& e) {
        Application->ShowException(e);
    } catch (...) {
        try {
            throw Exception("");
        } catch (const Exception& e) {
            Application->ShowException(e);
        }
    }
    return 0;
}
