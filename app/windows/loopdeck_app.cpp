#include "app/windows/loopdeck_app.h"

#include <commctrl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/windows/command_line.h"
#include "app/windows/single_copy.h"
#include "loopdeck_version.h"
#include "platform/win32/last_resort.h"
#include "ui/win32/loopdeck_dlg.h"

namespace loopdeck {

namespace {

// How long a second copy looks for the first one's dialog, which may still be
// on its way up (it shows once every key is up).
constexpr DWORD kFindRunningCopyMs = 5000;

} // namespace

std::wstring FullPathOf(const std::wstring& worksheet) {
    if (worksheet.empty())
        return {};
    const DWORD length = ::GetFullPathNameW(worksheet.c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return worksheet;
    std::wstring path(length, L'\0');
    const DWORD written = ::GetFullPathNameW(worksheet.c_str(), length, path.data(), nullptr);
    path.resize(written < length ? written : 0);
    return path.empty() ? worksheet : path;
}

namespace {

// Writes to a console in UTF-16, so that its code page cannot garble the
// text; true when `handle` is a console.
bool WriteToConsole(HANDLE handle, const std::wstring& text) {
    DWORD mode = 0;
    if (!::GetConsoleMode(handle, &mode))
        return false;
    DWORD written = 0;
    ::WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return true;
}

// A file or a pipe gets UTF-8 with CR LF line ends, as a console program's
// output would be.
bool WriteToFile(HANDLE handle, const std::wstring& text) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        ::GetFileType(handle) == FILE_TYPE_UNKNOWN)
        return false;
    if (WriteToConsole(handle, text))
        return true;
    std::wstring lines;
    for (const wchar_t c : text) {
        if (c == L'\n')
            lines += L'\r';
        lines += c;
    }
    const int length = static_cast<int>(lines.size());
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, lines.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, lines.data(), length, utf8.data(), bytes, nullptr, nullptr);
    DWORD written = 0;
    return ::WriteFile(handle, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr) != 0;
}

} // namespace

void ShowCommandLineText(const std::wstring& text, bool error) {
    // A program of the GUI subsystem has no console of its own. Output that
    // the starter redirected arrives as a standard handle; a start from a
    // console window leaves it to attach to that console; a start from
    // Explorer or a shortcut has neither, and gets a message box.
    if (WriteToFile(::GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE), text))
        return;
    if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
        HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       0, nullptr);
        // The prompt came back as soon as the program started: the text
        // goes on a line of its own.
        const bool shown =
            console != INVALID_HANDLE_VALUE && WriteToConsole(console, L"\n" + text);
        if (console != INVALID_HANDLE_VALUE)
            ::CloseHandle(console);
        ::FreeConsole();
        if (shown)
            return;
    }
    ::MessageBoxW(nullptr, text.c_str(), L"Loopdeck",
                  MB_OK | (error ? MB_ICONEXCLAMATION : MB_ICONINFORMATION));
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
    // Options are answered here and now: none is a worksheet, and none goes
    // to a copy that runs already.
    const WindowsCommandLine line = ParseWindowsCommandLine(args);
    switch (line.action) {
    case WindowsCommandLine::Action::Help:
        ShowCommandLineText(WindowsHelpText(), false);
        return FALSE;
    case WindowsCommandLine::Action::Version:
        ShowCommandLineText(L"loopdeck " LOOPDECK_VERSION_W L"\n", false);
        return FALSE;
    case WindowsCommandLine::Action::UsageError:
        ShowCommandLineText(L"loopdeck.exe: " + line.error + L"\n" + WindowsUsageText(), true);
        m_exitCode = 2;
        return FALSE;
    case WindowsCommandLine::Action::Run:
        break;
    }
    const std::wstring worksheet = FullPathOf(line.worksheet);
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
    CLastResortRelease lastResort(
        [](void* engine) noexcept { static_cast<CMacroEngine*>(engine)->ReleaseKeysBeforeExit(); },
        &dlg.Engine());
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
    return theApp.m_exitCode;
}
