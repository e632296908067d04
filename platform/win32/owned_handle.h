// Kernel objects that the Windows services own, in wrappers that give them
// back when they go: a handle that closes itself, and a timer of the default
// timer queue that deletes itself.
#pragma once

#include <windows.h>

#include <utility>

namespace loopdeck {

// A handle that CloseHandle ends (a thread, an event); null stands for none.
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : m_handle(handle) {}
    ~OwnedHandle() { Reset(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    OwnedHandle(OwnedHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        Reset(std::exchange(other.m_handle, nullptr));
        return *this;
    }

    HANDLE Get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    // Closes the handle held and takes `handle` instead.
    void Reset(HANDLE handle = nullptr) {
        if (m_handle != nullptr)
            ::CloseHandle(m_handle);
        m_handle = handle;
    }

private:
    HANDLE m_handle = nullptr;
};

// A timer of the default timer queue. Deleting it waits for a callback that
// is running, so that no callback runs once Delete or the destructor returns.
class QueueTimer {
public:
    QueueTimer() = default;
    ~QueueTimer() { Delete(); }
    QueueTimer(const QueueTimer&) = delete;
    QueueTimer& operator=(const QueueTimer&) = delete;

    explicit operator bool() const { return m_timer != nullptr; }
    // Deletes a timer held, then arms a new one; false when the queue
    // refuses, and then none is held.
    bool Create(WAITORTIMERCALLBACK callback, PVOID context, DWORD dueMs, DWORD periodMs,
                ULONG flags) {
        Delete();
        if (::CreateTimerQueueTimer(&m_timer, nullptr, callback, context, dueMs, periodMs, flags))
            return true;
        m_timer = nullptr;
        return false;
    }
    void Delete() {
        if (m_timer == nullptr)
            return;
        ::DeleteTimerQueueTimer(nullptr, m_timer, INVALID_HANDLE_VALUE);
        m_timer = nullptr;
    }

private:
    HANDLE m_timer = nullptr;
};

} // namespace loopdeck
