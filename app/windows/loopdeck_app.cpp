#include "app/windows/loopdeck_app.h"

#include <commctrl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ui/win32/last_resort.h"
#include "ui/win32/loopdeck_dlg.h"
#include "ui/win32/single_copy.h"

namespace loopdeck {

namespace {

// How long a second copy looks for the first one's dialog, which may still be
// on its way up (it shows once every key is up).
constexpr DWORD kFindRunningCopyMs = 5000;

} // namespace

bool WorksheetFromArguments(const std::vector<std::wstring>& args, std::wstring& path) {
    path.clear();
    if (args.size() > 1)
        return false;
    if (args.empty() || args[0].empty())
        return true;
    // The running copy that may get it has a current folder of its own.
    const DWORD length = ::GetFullPathNameW(args[0].c_str(), 0, nullptr, nullptr);
    if (length == 0) {
        path = args[0];
        return true;
    }
    path.resize(length);
    const DWORD written = ::GetFullPathNameW(args[0].c_str(), length, path.data(), nullptr);
    path.resize(written < length ? written : 0);
    if (path.empty())
        path = args[0];
    return true;
}

std::wstring LastWorksheetFile() {
    // The user's roaming application data: the settings follow the user, not
    // the folder the program was unpacked to.
    const DWORD size = ::GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
    if (size == 0)
        return {};
    std::wstring folder(size, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(L"APPDATA", folder.data(), size);
    if (length == 0 || length >= size)
        return {};
    folder.resize(length);
    return folder + L"\\Loopdeck\\last-worksheet";
}

BOOL CLoopdeckApp::InitInstance(const std::vector<std::wstring>& args) {
    std::wstring worksheet;
    if (!WorksheetFromArguments(args, worksheet)) {
        ::MessageBoxW(nullptr,
                      L"Usage: loopdeck.exe [WORKSHEET]\n\nStart it with one worksheet at most.",
                      L"Loopdeck", MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    CSingleCopy copy;
    if (!copy.IsFirst()) {
        // A worksheet that did not arrive is named, so that the user can
        // load it by hand; without one, nothing was asked that could be lost.
        if (!ShowRunningCopy(kFindRunningCopyMs, worksheet) && !worksheet.empty()) {
            const std::wstring text = L"Loopdeck runs already but did not take the worksheet:\n" +
                                      worksheet + L"\n\nLoad it in the running Loopdeck.";
            ::MessageBoxW(nullptr, text.c_str(), L"Loopdeck", MB_OK | MB_ICONEXCLAMATION);
        }
        return FALSE;
    }

    // The common controls of version 6 (named in the manifest) draw the
    // buttons in the user's visual style.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);

    CLoopdeckDlg dlg;
    dlg.Document().RememberIn(LastWorksheetFile());
    dlg.LoadAtStart(worksheet);
    CLastResortRelease lastResort(dlg.Engine());
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}

} // namespace loopdeck

namespace {
loopdeck::CLoopdeckApp theApp;
}

// The runtime's default terminate handler prints the demangled type of the
// exception that escaped, and the demangler alone is a sixth of the program.
// A GUI program has no console to print to: ending at once is all it can do.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
    std::abort();
}
} // namespace __gnu_cxx

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // The runtime has split the command line by the rules every Windows
    // program follows (quotes around a path with spaces).
    std::vector<std::wstring> args;
    for (int i = 1; i < __argc; ++i)
        args.emplace_back(__wargv[i]);
    theApp.InitInstance(args);
    return 0;
}
