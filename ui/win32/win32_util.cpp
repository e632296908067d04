/*
 * Gives the window code its resource strings and converts text between UTF-8 and UTF-16. Both
 * conversions call the system twice, once to measure and once to fill a string of that size. The
 * functions keep no state and can be called in any order.
 */
#include "ui/win32/win32_util.h"

namespace loopdeck {

HINSTANCE ModuleInstance() {
    return ::GetModuleHandleW(nullptr);
}

std::wstring LoadStringResource(UINT id) {
    // With a zero length LoadStringW hands out a pointer into the resource
    // itself, so the text needs no guessed buffer size.
    const wchar_t* text = nullptr;
    const int length = ::LoadStringW(ModuleInstance(), id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || text == nullptr)
        return {};
    // The string in the resource has no terminator to rely on, so the length has to go along.
    return std::wstring(text, static_cast<std::size_t>(length));
}

std::wstring Widen(std::string_view utf8) {
    if (utf8.empty())
        return {};
    const int size = static_cast<int>(utf8.size());
    // With an explicit input size the result counts no terminator, so the string gets exactly its
    // characters.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string Narrow(std::wstring_view wide) {
    if (wide.empty())
        return {};
    const int size = static_cast<int>(wide.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::wstring WindowText(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    // One more for the terminator: "abc" needs 4, and the resize then cuts back to the 3 copied.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return text;
}

} // namespace loopdeck
