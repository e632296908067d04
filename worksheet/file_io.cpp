#include "worksheet/file_io.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace loopdeck::worksheet {

#ifdef _WIN32
namespace {

std::string Utf8(const wchar_t* text, std::size_t length) {
    std::string utf8;
    if (length == 0)
        return utf8;
    const int wide = static_cast<int>(length);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, wide, nullptr, 0, nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, 0, text, wide, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

} // namespace

std::string PathText(const NativePath& file) {
    return Utf8(file.data(), file.size());
}
#else
std::string PathText(const NativePath& file) {
    return file;
}
#endif

std::ptrdiff_t CMemorySource::Read(char* buffer, std::size_t size) {
    const std::size_t n = std::min(size, m_bytes.size());
    std::memcpy(buffer, m_bytes.data(), n);
    m_bytes.remove_prefix(n);
    return static_cast<std::ptrdiff_t>(n);
}

namespace {

// Tells temporary files of one process apart.
std::atomic<unsigned> g_tempCounter{0};

// Where the folder part of a path ends (just after its last separator), or 0.
std::size_t FolderLength(const NativePath& path) {
#ifdef _WIN32
    const std::size_t last = path.find_last_of(L"\\/:");
#else
    const std::size_t last = path.find_last_of('/');
#endif
    return last == NativePath::npos ? 0 : last + 1;
}

// ".macros.ws.1234-0.tmp" beside "macros.ws". Built from native strings, so
// that a name beyond ASCII keeps its characters on Windows too.
NativePath TempPath(const NativePath& target, unsigned long pid) {
    const std::size_t folder = FolderLength(target);
    const std::string suffix =
        "." + std::to_string(pid) + "-" + std::to_string(g_tempCounter.fetch_add(1)) + ".tmp";
    NativePath name = target.substr(0, folder);
    name += static_cast<NativePath::value_type>('.');
    name += target.substr(folder);
    name.append(suffix.begin(), suffix.end());
    return name;
}

#ifdef _WIN32

std::string SystemMessage(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string utf8 = text != nullptr ? Utf8(text, length) : std::string();
    if (text != nullptr)
        LocalFree(text);
    // The system's messages end in a full stop and a line end; ours go on.
    while (!utf8.empty() &&
           (utf8.back() == '\r' || utf8.back() == '\n' || utf8.back() == ' ' || utf8.back() == '.'))
        utf8.pop_back();
    if (utf8.empty())
        utf8 = "error " + std::to_string(code);
    return utf8;
}

std::string LastErrorText() {
    return SystemMessage(GetLastError());
}

#else

std::string LastErrorText() {
    return std::strerror(errno);
}

#endif

} // namespace

// --- reading ------------------------------------------------------------------

CInputFile::~CInputFile() {
    Close();
}

#ifdef _WIN32

bool CInputFile::Open(const NativePath& file, std::string& error) {
    Close();
    m_path = file;
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = "cannot open " + PathText(file) + ": " + LastErrorText();
        return false;
    }
    // A console, a pipe or a device would be read without end or block the
    // program: only files on a disk are worksheets.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        error = "cannot open " + PathText(file) + ": not a regular file";
        return false;
    }
    m_handle = h;
    return true;
}

std::ptrdiff_t CInputFile::Read(char* buffer, std::size_t size) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!ReadFile(static_cast<HANDLE>(m_handle), buffer, want, &got, nullptr)) {
        m_error = "cannot read " + PathText(m_path) + ": " + LastErrorText();
        return -1;
    }
    return static_cast<std::ptrdiff_t>(got);
}

void CInputFile::Close() {
    if (m_handle != nullptr)
        CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
}

#else

bool CInputFile::Open(const NativePath& file, std::string& error) {
    Close();
    m_path = file;
    int fd;
    do
        // Without blocking: a FIFO without a writer would hang the open.
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = "cannot open " + PathText(file) + ": " + LastErrorText();
        return false;
    }
    // A folder, a FIFO or a device (/dev/zero reads without end) is no
    // worksheet: refuse it before Load resets anything.
    struct stat st {};
    std::string refusal;
    if (fstat(fd, &st) != 0)
        refusal = LastErrorText();
    else if (S_ISDIR(st.st_mode))
        refusal = std::strerror(EISDIR);
    else if (!S_ISREG(st.st_mode))
        refusal = "not a regular file";
    if (!refusal.empty()) {
        ::close(fd);
        error = "cannot open " + PathText(file) + ": " + refusal;
        return false;
    }
    m_fd = fd;
    return true;
}

std::ptrdiff_t CInputFile::Read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, size);
        if (got >= 0)
            return got;
        if (errno != EINTR) {
            m_error = "cannot read " + PathText(m_path) + ": " + LastErrorText();
            return -1;
        }
    }
}

void CInputFile::Close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

#endif

// --- replacing ------------------------------------------------------------------

CAtomicFile::~CAtomicFile() {
    Discard();
}

#ifdef _WIN32

bool CAtomicFile::Create(const NativePath& target, std::string& error) {
    Discard();
    m_target = target;
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_temp = TempPath(target, GetCurrentProcessId());
        HANDLE h = CreateFileW(m_temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            m_handle = h;
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    error = "cannot write " + PathText(target) + ": " + LastErrorText();
    m_temp.clear();
    return false;
}

bool CAtomicFile::Write(const char* data, std::size_t size, std::string& error) {
    while (size > 0) {
        DWORD wrote = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (!WriteFile(static_cast<HANDLE>(m_handle), data, chunk, &wrote, nullptr) || wrote == 0) {
            error = "cannot write " + PathText(m_target) + ": " + LastErrorText();
            return false;
        }
        data += wrote;
        size -= wrote;
    }
    return true;
}

bool CAtomicFile::Commit(std::string& error) {
    HANDLE h = static_cast<HANDLE>(m_handle);
    if (!FlushFileBuffers(h)) {
        error = "cannot write " + PathText(m_target) + ": " + LastErrorText();
        return false;
    }
    CloseHandle(h);
    m_handle = nullptr;
    if (!MoveFileExW(m_temp.c_str(), m_target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = "cannot replace " + PathText(m_target) + ": " + LastErrorText();
        return false;
    }
    m_temp.clear();
    return true;
}

void CAtomicFile::Discard() {
    if (m_handle != nullptr)
        CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
    if (!m_temp.empty())
        DeleteFileW(m_temp.c_str());
    m_temp.clear();
}

#else

bool CAtomicFile::Create(const NativePath& target, std::string& error) {
    Discard();
    m_target = target;
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_temp = TempPath(target, static_cast<unsigned long>(getpid()));
        const int fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_fd = fd;
            // The replacement keeps the permissions of the file it replaces.
            struct stat st {};
            if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                (void)fchmod(fd, st.st_mode & 07777);
            return true;
        }
        if (errno != EEXIST && errno != EINTR)
            break;
    }
    error = "cannot write " + PathText(target) + ": " + LastErrorText();
    m_temp.clear();
    return false;
}

bool CAtomicFile::Write(const char* data, std::size_t size, std::string& error) {
    while (size > 0) {
        const ssize_t wrote = ::write(m_fd, data, size);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            if (wrote == 0)
                errno = ENOSPC;
            error = "cannot write " + PathText(m_target) + ": " + LastErrorText();
            return false;
        }
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

bool CAtomicFile::Commit(std::string& error) {
    if (::fsync(m_fd) != 0) {
        error = "cannot write " + PathText(m_target) + ": " + LastErrorText();
        return false;
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        error = "cannot write " + PathText(m_target) + ": " + LastErrorText();
        return false;
    }
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        error = "cannot replace " + PathText(m_target) + ": " + LastErrorText();
        return false;
    }
    m_temp.clear();
    // Makes the rename itself durable; the new content already is.
    std::string folder = m_target.substr(0, FolderLength(m_target));
    if (folder.empty())
        folder = ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

void CAtomicFile::Discard() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temp.empty())
        ::unlink(m_temp.c_str());
    m_temp.clear();
}

#endif

} // namespace loopdeck::worksheet
