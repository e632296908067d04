// One copy of the program per user session. Two copies would both react to
// every hotkey, and a trigger would start two playbacks of its macro.
#pragma once

#include <windows.h>

#include <string>

namespace loopdeck {

// Holds the session's named mutex while the program runs.
class CSingleCopy {
public:
    CSingleCopy();
    ~CSingleCopy();
    CSingleCopy(const CSingleCopy&) = delete;
    CSingleCopy& operator=(const CSingleCopy&) = delete;

    // False when another copy in this session holds the name already.
    bool IsFirst() const { return m_bFirst; }

private:
    HANDLE m_hMutex = nullptr;
    bool m_bFirst = true;
};

// The message, registered under the program's own name, that asks the
// running copy to come to the front.
UINT ShowRunningCopyMessage();

// Marks the running copy's dialog with a window property of the program's
// own; the caption changes during a pick and a message box is a dialog
// titled "Loopdeck" too, so neither can tell the copy.
void MarkRunningCopy(HWND dialog);
void UnmarkRunningCopy(HWND dialog);

// The marked dialog of this session's running copy, or null.
HWND FindRunningCopy();

// Asks the running copy to come to the front, looking for its dialog for up
// to waitMs (it may be starting), and hands it the worksheet at `path` (a
// full path) when there is one. The request to come forward is posted, not
// sent: the running copy may be in a wait that answers no posted messages but
// this one, or busy. The worksheet is sent (WM_COPYDATA), since its text
// lives only as long as the call; the running copy only keeps it and loads
// it from its own message loop. False when no running copy was found or the
// worksheet did not arrive.
bool ShowRunningCopy(DWORD waitMs, const std::wstring& path = {});

// The path of a worksheet handed over in a WM_COPYDATA message; false when
// the message is none of this program's.
bool ReadHandedOverPath(const COPYDATASTRUCT* data, std::wstring& path);

} // namespace loopdeck
