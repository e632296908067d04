// A probe of the shared input state for the end-to-end tests under Wine,
// asked from outside the program under test.
//
//   loopdeck-probe.exe down     prints the key codes (1 to 254) that are down,
//                               separated by spaces, or "none"
//   loopdeck-probe.exe cursor   prints the cursor's screen position "X Y"
//   loopdeck-probe.exe foreground
//                               prints the caption of the window that gets
//                               the keyboard input (the foreground window)
//   loopdeck-probe.exe activate CAPTION
//                               makes the top-level window CAPTION the
//                               foreground window; exit 1 if there is none
//
// Under Wine a GetAsyncKeyState query clears the "pressed since the last
// query" bit for every process of the desktop, so asking while the program
// under test waits for a combination can steal a press from it: ask only once
// the program has no reason to look.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wcscmp(argv[1], L"down") == 0) {
        int count = 0;
        for (int code = 1; code < 255; ++code) {
            if ((::GetAsyncKeyState(code) & 0x8000) != 0)
                std::printf(count++ == 0 ? "%d" : " %d", code);
        }
        std::puts(count == 0 ? "none" : "");
        return 0;
    }
    if (argc == 2 && std::wcscmp(argv[1], L"cursor") == 0) {
        POINT point{};
        if (!::GetCursorPos(&point))
            return 1;
        std::printf("%ld %ld\n", point.x, point.y);
        return 0;
    }
    if (argc == 2 && std::wcscmp(argv[1], L"foreground") == 0) {
        wchar_t caption[256] = {};
        if (HWND window = ::GetForegroundWindow())
            ::GetWindowTextW(window, caption, 256);
        std::wprintf(L"%ls\n", caption);
        return 0;
    }
    if (argc == 3 && std::wcscmp(argv[1], L"activate") == 0) {
        HWND window = ::FindWindowW(nullptr, argv[2]);
        if (window == nullptr)
            return 1;
        return ::SetForegroundWindow(window) ? 0 : 1;
    }
    std::fputs("usage: loopdeck-probe down|cursor|foreground|activate CAPTION\n", stderr);
    return 2;
}
