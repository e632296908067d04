// Small helpers of the window side: the module's resources and text
// conversion between the engine's UTF-8 and the wide Win32 API.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace loopdeck {

// The module that holds the resources: the exe (also for the in-process tests,
// which link the same resource script).
HINSTANCE ModuleInstance();

// A string-table entry; empty when it is missing.
std::wstring LoadStringResource(UINT id);

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// A window's text, read by the window's own thread (GetWindowTextW).
std::wstring WindowText(HWND window);

} // namespace loopdeck
