// TarvoTest.exe: the test bench's console on Windows. Create the window (which loads the
// bridge and the driver), install the window's exception handler, run until the window is
// closed.
//
//   TarvoTest.exe [--port COM3]
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <exception>
#include <memory>
#include <string>

#include "main_form.h"
#include "tarvo_application.h"
#include "utf16.h"

using tarvo::console::win32::kFormCaption;
using tarvo::console::win32::TarvoApplication;
using tarvo::console::win32::TMainForm;

namespace {

// The port named on the command line, if any.
std::wstring PortArgument() {
    int count = 0;
    LPWSTR *arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring port;
    for (int i = 1; arguments != nullptr && i + 1 < count; ++i) {
        if (std::wstring(arguments[i]) == L"--port") port = arguments[i + 1];
    }
    LocalFree(arguments);
    return port;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES |
                     ICC_PROGRESS_CLASS | ICC_UPDOWN_CLASS | ICC_TAB_CLASSES;
    InitCommonControlsEx(&controls);

    std::unique_ptr<TMainForm> form;
    try {
        form = std::make_unique<TMainForm>();
    } catch (const std::exception &e) {
        // A console that cannot start says why before it ends (a library missing).
        MessageBoxW(nullptr, tarvo::console::win32::Utf16(e.what()).c_str(), kFormCaption,
                    MB_OK | MB_ICONERROR);
        return 1;
    }
    TarvoApplication &application = TarvoApplication::Instance();
    application.SetExceptionHandler(
        [&form](const std::string &message) { form->AppException(message); });
    if (const std::wstring port = PortArgument(); !port.empty()) {
        form->SetPort(tarvo::console::win32::Utf8(port));
    }
    form->Show(show);
    const int status = application.Run();
    // The window goes (releasing the phone) before the libraries do.
    application.SetExceptionHandler({});
    form.reset();
    return status;
}
