// The target window of the tests under Wine: takes the focus and logs every
// key and mouse message that reaches it, one line each, flushed at once so
// that a test can read the log while the window runs.
//
//   loopdeck-target.exe LOGFILE
//
// Log lines: "<message time ms> <message> <key or button> <screen x> <screen y>",
// for example "1234 WM_KEYDOWN 113 300 200" or "1300 WM_LBUTTONDOWN 1 310 240".
// A move logs "<time> WM_MOUSEMOVE <button> <x> <y>", button 0 when none is
// down; a turn of the wheel "<time> WM_MOUSEWHEEL <amount> <x> <y>".
// The first line is "ready <window handle>".
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>

namespace {

HANDLE g_log = INVALID_HANDLE_VALUE;

void WriteLine(const char* text) {
    DWORD written = 0;
    ::WriteFile(g_log, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    ::FlushFileBuffers(g_log);
}

const char* MessageName(UINT message) {
    switch (message) {
    case WM_KEYDOWN: return "WM_KEYDOWN";
    case WM_KEYUP: return "WM_KEYUP";
    case WM_SYSKEYDOWN: return "WM_SYSKEYDOWN";
    case WM_SYSKEYUP: return "WM_SYSKEYUP";
    case WM_LBUTTONDOWN: return "WM_LBUTTONDOWN";
    case WM_LBUTTONUP: return "WM_LBUTTONUP";
    case WM_RBUTTONDOWN: return "WM_RBUTTONDOWN";
    case WM_RBUTTONUP: return "WM_RBUTTONUP";
    case WM_MBUTTONDOWN: return "WM_MBUTTONDOWN";
    case WM_MBUTTONUP: return "WM_MBUTTONUP";
    case WM_LBUTTONDBLCLK: return "WM_LBUTTONDBLCLK";
    case WM_RBUTTONDBLCLK: return "WM_RBUTTONDBLCLK";
    case WM_MBUTTONDBLCLK: return "WM_MBUTTONDBLCLK";
    default: return nullptr;
    }
}

unsigned ButtonOf(UINT message, WPARAM wParam) {
    switch (message) {
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK: return 1;
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_RBUTTONDBLCLK: return 2;
    case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_MBUTTONDBLCLK: return 4;
    default: return static_cast<unsigned>(wParam); // the virtual-key code
    }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_MOUSEWHEEL) {
        const DWORD pos = ::GetMessagePos();
        char line[128];
        std::snprintf(line, sizeof line, "%lu WM_MOUSEWHEEL %d %d %d\n",
                      static_cast<unsigned long>(::GetMessageTime()),
                      static_cast<int>(GET_WHEEL_DELTA_WPARAM(wParam)),
                      static_cast<int>(static_cast<short>(LOWORD(pos))),
                      static_cast<int>(static_cast<short>(HIWORD(pos))));
        WriteLine(line);
    } else if (message == WM_MOUSEMOVE) {
        // A drag's path, logged with the button; a hover's, with 0.
        const DWORD pos = ::GetMessagePos();
        char line[128];
        std::snprintf(line, sizeof line, "%lu WM_MOUSEMOVE %u %d %d\n",
                      static_cast<unsigned long>(::GetMessageTime()),
                      (wParam & MK_LBUTTON)   ? 1u
                      : (wParam & MK_RBUTTON) ? 2u
                      : (wParam & MK_MBUTTON) ? 4u
                                              : 0u,
                      static_cast<int>(static_cast<short>(LOWORD(pos))),
                      static_cast<int>(static_cast<short>(HIWORD(pos))));
        WriteLine(line);
    } else if (const char* name = MessageName(message)) {
        const DWORD pos = ::GetMessagePos();
        char line[128];
        std::snprintf(line, sizeof line, "%lu %s %u %d %d\n",
                      static_cast<unsigned long>(::GetMessageTime()), name, ButtonOf(message, wParam),
                      static_cast<int>(static_cast<short>(LOWORD(pos))),
                      static_cast<int>(static_cast<short>(HIWORD(pos))));
        WriteLine(line);
    }
    if (message == WM_DESTROY)
        ::PostQuitMessage(0);
    return ::DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 2)
        return 2;
    g_log = ::CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (g_log == INVALID_HANDLE_VALUE)
        return 3;

    WNDCLASSW wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"LoopdeckTestTarget";
    ::RegisterClassW(&wc);
    HWND window = ::CreateWindowExW(0, wc.lpszClassName, L"Loopdeck test target",
                                    WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 100, 400, 300, nullptr,
                                    nullptr, instance, nullptr);
    if (window == nullptr)
        return 4;
    ::SetForegroundWindow(window);
    ::SetFocus(window);

    char ready[64];
    std::snprintf(ready, sizeof ready, "ready %p\n", static_cast<void*>(window));
    WriteLine(ready);

    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    ::CloseHandle(g_log);
    return 0;
}
