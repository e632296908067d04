// The driver of the tests under Wine: finds the Loopdeck dialog of another
// process and works it from outside, as a user would, without waiting on a
// dialog thread that is busy (a key capture polls without reading messages):
// commands are posted, never sent, and the caption is read with
// GetWindowText, which reads another process's caption without a message.
//
// The dialog is known by its own controls (the resource header's ids), not by
// its caption, which changes during a pick and which an error box shares.
// When two such dialogs exist, every command but count refuses to choose one
// (exit 3): a test must never drive a copy that it did not mean to.
//
//   loopdeck-driver.exe find              exit 0 when the dialog exists
//   loopdeck-driver.exe count             prints how many Loopdeck dialogs exist
//   loopdeck-driver.exe processes         prints how many loopdeck.exe processes run
//   loopdeck-driver.exe foreground        prints 1 when the dialog is the foreground
//                                         window (the keyboard's receiver), else 0
//   loopdeck-driver.exe iconic            prints 1 when the dialog is minimized, else 0
//   loopdeck-driver.exe settings          prints whether the setup key edit, the
//                                         clean key edit, Save and Load are enabled,
//                                         as four digits 1 or 0 ("1 1 1 1")
//   loopdeck-driver.exe caption           prints the dialog's caption
//   loopdeck-driver.exe text ID           prints the text of control ID (a message
//                                         with a time limit: the dialog must be idle)
//   loopdeck-driver.exe enabled ID        prints 1 or 0
//   loopdeck-driver.exe click ID          posts BN_CLICKED of control ID to the dialog
//   loopdeck-driver.exe syscommand ID     posts WM_SYSCOMMAND with command ID
//   loopdeck-driver.exe owned             lists the dialog's owned windows:
//                                         handle, class and caption, one a line
//   loopdeck-driver.exe owned-click ID    posts BN_CLICKED of ID to the dialog's
//                                         first owned dialog (the About box, say)
//   loopdeck-driver.exe answer TEXT       clicks the button labelled TEXT (without its
//                                         & mnemonic) in the dialog's first owned
//                                         dialog: "Don't Save" in the question whether
//                                         to save, say; exit 1 when there is none
//   loopdeck-driver.exe file-dialog PATH  types PATH into the open or save dialog
//                                         owned by the Loopdeck dialog and accepts it
//   loopdeck-driver.exe keydown VK        prints 1 while key VK is down, else 0
//   loopdeck-driver.exe activate          makes the dialog the foreground window, so
//                                         that the keyboard reaches it (with the X focus)
//   loopdeck-driver.exe window-rect       prints the dialog's screen rectangle
//   loopdeck-driver.exe rect ID           prints the screen rectangle of control ID:
//                                         left top right bottom
//   loopdeck-driver.exe rows              prints the rows of the macro list, one a
//                                         line, the columns separated by " | "
//   loopdeck-driver.exe select ROW        selects row ROW (from 0) of the macro list,
//                                         as a click on it would
//   loopdeck-driver.exe owned-text ID TEXT
//                                         sets the text of control ID in the
//                                         dialog's first owned dialog
//
//   loopdeck-driver.exe serve             reads commands from stdin, one a line
//                                         with its arguments separated by tabs,
//                                         and answers each with its output and
//                                         then a line of the character 0x1E and
//                                         its exit status: one Wine process for
//                                         a whole test instead of one a command
//
// Exit status: 0 done, 1 not found or failed, 2 usage, 3 more than one dialog.
#include <windows.h>

#include <commctrl.h>
#include <tlhelp32.h> // after windows.h, whose types it uses

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "ui/win32/resource.h"

namespace {

struct Found {
    HWND window = nullptr;
    HWND owner = nullptr;
};

bool IsDialogClass(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return std::wcscmp(name, L"#32770") == 0;
}

bool IsLoopdeckDialog(HWND window) {
    return IsDialogClass(window) && ::GetDlgItem(window, IDC_SETUP_KEY) != nullptr &&
           ::GetDlgItem(window, IDC_PICK_SETUP) != nullptr &&
           ::GetDlgItem(window, IDC_PICK_CLEAN) != nullptr &&
           ::GetDlgItem(window, IDC_CLEAN) != nullptr;
}

BOOL CALLBACK FindLoopdeck(HWND window, LPARAM param) {
    if (IsLoopdeckDialog(window))
        reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

std::vector<HWND> LoopdeckDialogs() {
    std::vector<HWND> found;
    ::EnumWindows(FindLoopdeck, reinterpret_cast<LPARAM>(&found));
    return found;
}

int CountProcesses(const wchar_t* exe) {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    int count = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        if (::lstrcmpiW(entry.szExeFile, exe) == 0)
            ++count;
    }
    ::CloseHandle(snapshot);
    return count;
}

BOOL CALLBACK FindOwned(HWND window, LPARAM param) {
    auto* found = reinterpret_cast<Found*>(param);
    if (::GetWindow(window, GW_OWNER) == found->owner && ::IsWindowVisible(window) &&
        IsDialogClass(window)) {
        found->window = window;
        return FALSE;
    }
    return TRUE;
}

HWND OwnedDialog(HWND owner) {
    Found found;
    found.owner = owner;
    ::EnumWindows(FindOwned, reinterpret_cast<LPARAM>(&found));
    return found.window;
}

BOOL CALLBACK ListOwned(HWND window, LPARAM param) {
    if (::GetWindow(window, GW_OWNER) != reinterpret_cast<HWND>(param) ||
        !::IsWindowVisible(window))
        return TRUE;
    wchar_t name[64] = {};
    wchar_t caption[256] = {};
    ::GetClassNameW(window, name, 64);
    ::GetWindowTextW(window, caption, 256);
    std::wprintf(L"%p %ls %ls\n", static_cast<void*>(window), name, caption);
    return TRUE;
}

void PostClick(HWND dialog, int id) {
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

bool ReadText(HWND control, std::wstring& text) {
    wchar_t buffer[512] = {};
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutW(control, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer),
                               SMTO_ABORTIFHUNG, 2000, &result))
        return false;
    text = buffer;
    return true;
}

// The file name box of the explorer-style open and save dialogs is the combo
// box cmb13; older layouts have the edit edt1.
bool AcceptFile(HWND fileDialog, const wchar_t* path) {
    // A message box of the file dialog's own comes first: the dialog refused
    // a name, say one that a playing macro typed into while it was set. It is
    // answered, and the caller tries again.
    if (HWND refusal = OwnedDialog(fileDialog)) {
        PostClick(refusal, IDOK);
        return false;
    }
    HWND box = ::GetDlgItem(fileDialog, 0x47c);
    if (box == nullptr)
        box = ::GetDlgItem(fileDialog, 0x480);
    if (box == nullptr)
        return false;
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path), SMTO_ABORTIFHUNG,
                               2000, &result))
        return false;
    std::wstring text;
    if (!ReadText(box, text) || text != path)
        return false; // typed into already: the next try sets it again
    PostClick(fileDialog, IDOK);
    return true;
}

struct Labelled {
    const wchar_t* text;
    HWND button = nullptr;
};

BOOL CALLBACK FindLabelled(HWND child, LPARAM param) {
    auto* wanted = reinterpret_cast<Labelled*>(param);
    wchar_t name[32] = {};
    ::GetClassNameW(child, name, 32);
    if (std::wcscmp(name, L"Button") != 0 || !::IsWindowVisible(child))
        return TRUE;
    std::wstring label;
    if (!ReadText(child, label))
        return TRUE;
    std::erase(label, L'&');
    if (label != wanted->text)
        return TRUE;
    wanted->button = child;
    return FALSE;
}

// The list view's messages carry pointers that only mean something in the
// dialog's own process: the structures go into memory allocated there.
class RemoteMemory {
public:
    RemoteMemory(HWND window, std::size_t size) : m_size(size) {
        DWORD process = 0;
        ::GetWindowThreadProcessId(window, &process);
        m_process = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE,
                                  FALSE, process);
        if (m_process != nullptr)
            m_memory = ::VirtualAllocEx(m_process, nullptr, size, MEM_COMMIT, PAGE_READWRITE);
    }
    ~RemoteMemory() {
        if (m_memory != nullptr)
            ::VirtualFreeEx(m_process, m_memory, 0, MEM_RELEASE);
        if (m_process != nullptr)
            ::CloseHandle(m_process);
    }
    RemoteMemory(const RemoteMemory&) = delete;
    RemoteMemory& operator=(const RemoteMemory&) = delete;
    char* At(std::size_t offset) const { return static_cast<char*>(m_memory) + offset; }
    bool Write(std::size_t offset, const void* data, std::size_t size) const {
        return m_memory != nullptr &&
               ::WriteProcessMemory(m_process, At(offset), data, size, nullptr);
    }
    bool Read(std::size_t offset, void* data, std::size_t size) const {
        return m_memory != nullptr &&
               ::ReadProcessMemory(m_process, At(offset), data, size, nullptr);
    }

private:
    std::size_t m_size;
    HANDLE m_process = nullptr;
    void* m_memory = nullptr;
};

bool SendWithin(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR& result) {
    return ::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 2000,
                                 &result) != 0;
}

bool PrintRows(HWND list) {
    constexpr std::size_t kChars = 256;
    RemoteMemory remote(list, sizeof(LVITEMW) + kChars * sizeof(wchar_t));
    DWORD_PTR count = 0;
    DWORD_PTR columns = 0;
    HWND header = reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
    if (!SendWithin(list, LVM_GETITEMCOUNT, 0, 0, count) ||
        !SendWithin(header, HDM_GETITEMCOUNT, 0, 0, columns))
        return false;
    for (int row = 0; row < static_cast<int>(count); ++row) {
        std::wstring line;
        for (int column = 0; column < static_cast<int>(columns); ++column) {
            LVITEMW item{};
            item.iSubItem = column;
            item.pszText = reinterpret_cast<wchar_t*>(remote.At(sizeof(LVITEMW)));
            item.cchTextMax = kChars;
            wchar_t text[kChars] = {};
            DWORD_PTR length = 0;
            if (!remote.Write(0, &item, sizeof item) ||
                !SendWithin(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(remote.At(0)),
                            length) ||
                !remote.Read(sizeof(LVITEMW), text, sizeof text))
                return false;
            text[kChars - 1] = L'\0';
            line += (column == 0 ? L"" : L" | ") + std::wstring(text);
        }
        std::wprintf(L"%ls\n", line.c_str());
    }
    return true;
}

bool SelectRow(HWND list, int row) {
    RemoteMemory remote(list, sizeof(LVITEMW));
    LVITEMW state{};
    state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
    DWORD_PTR result = 0;
    return remote.Write(0, &state, sizeof state) &&
           SendWithin(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(remote.At(0)),
                      result) &&
           result != 0;
}

int Usage() {
    std::fputs("usage: loopdeck-driver COMMAND [ARG]\n", stderr);
    return 2;
}

int Run(int argc, wchar_t** argv) {
    if (argc < 2)
        return Usage();
    const std::wstring command = argv[1];
    const wchar_t* arg = argc > 2 ? argv[2] : nullptr;
    const int number = arg != nullptr ? static_cast<int>(std::wcstol(arg, nullptr, 0)) : 0;

    if (command == L"keydown") {
        if (arg == nullptr)
            return Usage();
        std::printf("%d\n", (::GetAsyncKeyState(number) & 0x8000) != 0 ? 1 : 0);
        return 0;
    }

    if (command == L"processes") {
        const int count = CountProcesses(L"loopdeck.exe");
        if (count < 0)
            return 1;
        std::printf("%d\n", count);
        return 0;
    }

    const std::vector<HWND> dialogs = LoopdeckDialogs();
    if (command == L"count") {
        std::printf("%zu\n", dialogs.size());
        return 0;
    }
    if (dialogs.empty()) {
        std::fputs("no Loopdeck dialog\n", stderr);
        return 1;
    }
    if (dialogs.size() > 1) {
        std::fprintf(stderr, "%zu Loopdeck dialogs: which one is meant?\n", dialogs.size());
        return 3;
    }
    HWND dialog = dialogs.front();
    if (command == L"find") {
        std::printf("%p\n", static_cast<void*>(dialog));
        return 0;
    }
    if (command == L"foreground") {
        std::printf("%d\n", ::GetForegroundWindow() == dialog ? 1 : 0);
        return 0;
    }
    if (command == L"iconic") {
        std::printf("%d\n", ::IsIconic(dialog) ? 1 : 0);
        return 0;
    }
    if (command == L"settings") {
        const int ids[] = {IDC_SETUP_KEY, IDC_CLEAN_KEY, IDC_SAVE, IDC_LOAD};
        const char* separator = "";
        for (int id : ids) {
            HWND control = ::GetDlgItem(dialog, id);
            std::printf("%s%d", separator,
                        control != nullptr && ::IsWindowEnabled(control) ? 1 : 0);
            separator = " ";
        }
        std::puts("");
        return 0;
    }
    if (command == L"caption") {
        wchar_t caption[256] = {};
        ::GetWindowTextW(dialog, caption, 256);
        std::wprintf(L"%ls\n", caption);
        return 0;
    }
    if (command == L"activate") {
        return ::SetForegroundWindow(dialog) ? 0 : 1;
    }
    if (command == L"window-rect") {
        RECT rect{};
        ::GetWindowRect(dialog, &rect);
        std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
        return 0;
    }
    if (command == L"owned") {
        ::EnumWindows(ListOwned, reinterpret_cast<LPARAM>(dialog));
        return 0;
    }
    if (command == L"rows")
        return PrintRows(::GetDlgItem(dialog, IDC_MACRO_LIST)) ? 0 : 1;
    if (arg == nullptr)
        return Usage();
    if (command == L"rect") {
        RECT rect{};
        HWND control = ::GetDlgItem(dialog, number);
        if (control == nullptr || !::GetWindowRect(control, &rect))
            return 1;
        std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
        return 0;
    }
    if (command == L"text" || command == L"enabled") {
        HWND control = ::GetDlgItem(dialog, number);
        if (control == nullptr)
            return 1;
        if (command == L"enabled") {
            std::printf("%d\n", ::IsWindowEnabled(control) ? 1 : 0);
            return 0;
        }
        std::wstring text;
        if (!ReadText(control, text))
            return 1;
        std::wprintf(L"%ls\n", text.c_str());
        return 0;
    }
    if (command == L"click") {
        PostClick(dialog, number);
        return 0;
    }
    if (command == L"syscommand") {
        ::PostMessageW(dialog, WM_SYSCOMMAND, static_cast<WPARAM>(number), 0);
        return 0;
    }
    if (command == L"select")
        return SelectRow(::GetDlgItem(dialog, IDC_MACRO_LIST), number) ? 0 : 1;
    if (command == L"owned-text") {
        HWND owned = OwnedDialog(dialog);
        HWND control = owned != nullptr ? ::GetDlgItem(owned, number) : nullptr;
        DWORD_PTR result = 0;
        return argc > 3 && control != nullptr &&
                       SendWithin(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[3]),
                                  result)
                   ? 0
                   : 1;
    }
    if (command == L"owned-click") {
        HWND owned = OwnedDialog(dialog);
        if (owned == nullptr)
            return 1;
        PostClick(owned, number);
        return 0;
    }
    if (command == L"answer") {
        HWND owned = OwnedDialog(dialog);
        if (owned == nullptr)
            return 1;
        Labelled wanted{arg};
        ::EnumChildWindows(owned, FindLabelled, reinterpret_cast<LPARAM>(&wanted));
        if (wanted.button == nullptr)
            return 1;
        PostClick(owned, ::GetDlgCtrlID(wanted.button));
        return 0;
    }
    if (command == L"file-dialog") {
        HWND owned = OwnedDialog(dialog);
        return owned != nullptr && AcceptFile(owned, arg) ? 0 : 1;
    }
    return Usage();
}

std::wstring Widen(const std::string& text) {
    std::wstring wide(text.size(), L'\0');
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                             wide.data(), static_cast<int>(wide.size()));
    wide.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return wide;
}

int Serve() {
    char line[4096];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        std::vector<std::wstring> words{L"loopdeck-driver"};
        std::size_t start = 0;
        for (std::size_t tab; (tab = text.find('\t', start)) != std::string::npos; start = tab + 1)
            words.push_back(Widen(text.substr(start, tab - start)));
        words.push_back(Widen(text.substr(start)));
        std::vector<wchar_t*> args;
        for (std::wstring& word : words)
            args.push_back(word.data());
        args.push_back(nullptr);
        const int status = Run(static_cast<int>(words.size()), args.data());
        std::printf("\x1e%d\n", status);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wcscmp(argv[1], L"serve") == 0)
        return Serve();
    return Run(argc, argv);
}
