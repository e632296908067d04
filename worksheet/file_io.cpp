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

// ".lws1a2b3c4d.tmp" beside the file. Short and of a fixed length, so that a
// file whose name is as long as the system allows still has room beside it.
NativePath TempPath(const NativePath& target, unsigned long pid) {
    const std::size_t folder = FolderLength(target);
    const std::uint32_t tag =
        static_cast<std::uint32_t>(pid) * 2654435761u + g_tempCounter.fetch_add(1);
    static const char kHex[] = "0123456789abcdef";
    std::string name = ".lws";
    for (int shift = 28; shift >= 0; shift -= 4)
        name += kHex[(tag >> shift) & 15];
    name += ".tmp";
    NativePath path = target.substr(0, folder);
    path.append(name.begin(), name.end());
    return path;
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

bool MayWriteInPlace(unsigned long code, bool fileExists) {
#ifdef _WIN32
    return fileExists && code == ERROR_ACCESS_DENIED;
#else
    return fileExists && (code == EACCES || code == EPERM);
#endif
}

bool MustMoveAfterFailedReplace(unsigned long code) {
    constexpr unsigned long kUnableToMoveReplacement = 1176; // ERROR_UNABLE_TO_MOVE_REPLACEMENT
    constexpr unsigned long kFileNotFound = 2;               // ERROR_FILE_NOT_FOUND
    return code == kUnableToMoveReplacement || code == kFileNotFound;
}

CAtomicFile::~CAtomicFile() {
    Discard();
}

std::string CAtomicFile::Failure(const char* what) const {
    return std::string(what) + " " + PathText(m_target) + ": " + LastErrorText();
}

#ifdef _WIN32

namespace {

// The path that an open handle finally names, in the form that other calls
// take: GetFinalPathNameByHandleW answers "\\?\C:\..." or "\\?\UNC\server\...".
NativePath FinalPath(HANDLE h, const NativePath& fallback) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0)
            return fallback;
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(n);
    }
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
        return L"\\\\" + path.substr(8);
    if (path.rfind(L"\\\\?\\", 0) == 0 && path.size() >= 6 && path[5] == L':')
        return path.substr(4);
    return path;
}

} // namespace

bool CAtomicFile::Create(const NativePath& target, const std::function<std::uint64_t()>& sizeOf,
                         std::string& error) {
    Discard();
    m_target = m_resolved = target;
    m_way = Way::Replace;
    m_exists = false;
    // Opened without any access: only to learn where the path leads.
    HANDLE probe =
        CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        m_exists = true;
        BY_HANDLE_FILE_INFORMATION info{};
        const DWORD type = GetFileType(probe);
        const bool known = GetFileInformationByHandle(probe, &info) != 0;
        if (type == FILE_TYPE_DISK)
            m_resolved = FinalPath(probe, target);
        CloseHandle(probe);
        if (type != FILE_TYPE_DISK) {
            m_way = Way::Direct;
        } else if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            error = "cannot write " + PathText(target) + ": it is a folder";
            return false;
        } else if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
            error = "cannot write " + PathText(target) + ": the file is read-only";
            return false;
        } else if (known && info.nNumberOfLinks > 1) {
            m_way = Way::InPlace;
        }
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        error = Failure("cannot write");
        return false;
    }
    if (m_way == Way::Direct) {
        HANDLE h =
            CreateFileW(m_resolved.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            error = Failure("cannot write");
            return false;
        }
        m_handle = h;
        return true;
    }
    if (m_way == Way::InPlace)
        return OpenInPlace(m_size = sizeOf(), error);
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_temp = TempPath(m_resolved, GetCurrentProcessId());
        HANDLE h = CreateFileW(m_temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            m_handle = h;
            return true;
        }
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
            continue;
        m_temp.clear();
        // A folder that refuses new files may still let its files be written.
        if (MayWriteInPlace(code, m_exists)) {
            m_way = Way::InPlace;
            return OpenInPlace(m_size = sizeOf(), error);
        }
        SetLastError(code);
        break;
    }
    error = Failure("cannot write");
    m_temp.clear();
    return false;
}

bool CAtomicFile::OpenInPlace(std::uint64_t size, std::string& error) {
    HANDLE h = CreateFileW(m_resolved.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = Failure("cannot write");
        return false;
    }
    m_handle = h;
    // The room first: a full disk must fail before the old content is touched.
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    LARGE_INTEGER old{};
    if (GetFileSizeEx(h, &old) && old.QuadPart < end.QuadPart &&
        (!SetFilePointerEx(h, end, nullptr, FILE_BEGIN) || !SetEndOfFile(h))) {
        error = Failure("cannot write");
        return false;
    }
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(h, start, nullptr, FILE_BEGIN)) {
        error = Failure("cannot write");
        return false;
    }
    return true;
}

bool CAtomicFile::Write(const char* data, std::size_t size, std::string& error) {
    while (size > 0) {
        DWORD wrote = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (!WriteFile(static_cast<HANDLE>(m_handle), data, chunk, &wrote, nullptr) || wrote == 0) {
            error = Failure("cannot write");
            return false;
        }
        data += wrote;
        size -= wrote;
    }
    return true;
}

bool CAtomicFile::Commit(std::string& error) {
    HANDLE h = static_cast<HANDLE>(m_handle);
    if (m_way == Way::InPlace) {
        LARGE_INTEGER end{};
        end.QuadPart = static_cast<LONGLONG>(m_size);
        if (!SetFilePointerEx(h, end, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) {
            error = Failure("cannot write");
            return false;
        }
    }
    if (m_way != Way::Direct && !FlushFileBuffers(h)) {
        error = Failure("cannot write");
        return false;
    }
    CloseHandle(h);
    m_handle = nullptr;
    if (m_way != Way::Replace)
        return true;
    // ReplaceFileW keeps what the old file carried (its security, attributes,
    // creation time and streams); a file that does not exist yet is moved.
    bool replaced = m_exists && ReplaceFileW(m_resolved.c_str(), m_temp.c_str(), nullptr,
                                             REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
    if (!replaced) {
        const DWORD code = m_exists ? GetLastError() : ERROR_FILE_NOT_FOUND;
        // After this failure the old file may already be gone: the new
        // content must still reach its place before anything is reported.
        if (!m_exists || MustMoveAfterFailedReplace(code))
            replaced = MoveFileExW(m_temp.c_str(), m_resolved.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        else
            SetLastError(code);
    }
    if (!replaced) {
        error = Failure("cannot replace");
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

namespace {

// Follows every link of the last component to the file the path finally
// names (rename would replace the link itself). Links in the folders on the
// way need no care: the rename goes through them.
bool Resolve(const NativePath& target, NativePath& resolved, struct stat& st, bool& exists,
             std::string& error) {
    NativePath path = target;
    for (int hop = 0; hop < 40; ++hop) {
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                error = "cannot write " + PathText(target) + ": " + LastErrorText();
                return false;
            }
            // A dangling link whose folder exists makes the file it names.
            std::string folder = path.substr(0, FolderLength(path));
            struct stat dir {};
            if (::stat(folder.empty() ? "." : folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) {
                error = "cannot write " + PathText(target) + ": the folder " +
                        (folder.empty() ? "." : folder) + " does not exist";
                return false;
            }
            resolved = path;
            exists = false;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            resolved = path;
            exists = true;
            return true;
        }
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0) {
            error = "cannot write " + PathText(target) + ": " + LastErrorText();
            return false;
        }
        link.resize(static_cast<std::size_t>(n));
        path = !link.empty() && link[0] == '/' ? link : path.substr(0, FolderLength(path)) + link;
    }
    error = "cannot write " + PathText(target) + ": " + std::strerror(ELOOP);
    return false;
}

} // namespace

bool CAtomicFile::Create(const NativePath& target, const std::function<std::uint64_t()>& sizeOf,
                         std::string& error) {
    Discard();
    m_target = target;
    m_way = Way::Replace;
    struct stat st {};
    if (!Resolve(target, m_resolved, st, m_exists, error))
        return false;
    if (m_exists && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            error = "cannot write " + PathText(target) + ": " + std::strerror(EISDIR);
            return false;
        }
        // A device or a FIFO: no file to replace, the bytes go to it.
        m_way = Way::Direct;
        do
            m_fd = ::open(m_resolved.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        while (m_fd < 0 && errno == EINTR);
        if (m_fd < 0) {
            error = Failure("cannot write");
            return false;
        }
        return true;
    }
    if (m_exists && (st.st_mode & 0222) == 0) {
        // As editors treat it: read-only for everyone, root included.
        error = "cannot write " + PathText(target) + ": the file is read-only";
        return false;
    }
    if (m_exists && st.st_nlink > 1) {
        m_way = Way::InPlace;
        return OpenInPlace(m_size = sizeOf(), error);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_temp = TempPath(m_resolved, static_cast<unsigned long>(getpid()));
        const int fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_fd = fd;
            if (m_exists) {
                // The owner before the mode: a change of owner clears the
                // set-id bits. Who may not give the file away keeps its group
                // at least, where allowed.
                if (::fchown(fd, st.st_uid, st.st_gid) != 0)
                    (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
                (void)::fchmod(fd, st.st_mode & 07777);
            }
            return true;
        }
        if (errno == EEXIST || errno == EINTR)
            continue;
        const int reason = errno;
        m_temp.clear();
        // A folder that refuses new files may still let its files be written.
        if (MayWriteInPlace(static_cast<unsigned long>(reason), m_exists)) {
            m_way = Way::InPlace;
            return OpenInPlace(m_size = sizeOf(), error);
        }
        errno = reason;
        break;
    }
    error = Failure("cannot write");
    m_temp.clear();
    return false;
}

bool CAtomicFile::OpenInPlace(std::uint64_t size, std::string& error) {
    do
        m_fd = ::open(m_resolved.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) {
        error = Failure("cannot write");
        return false;
    }
    // The room first: a full disk or quota must fail before the old content
    // is touched. File systems without the call are emulated by the C library.
    if (size > 0) {
        const int reason = ::posix_fallocate(m_fd, 0, static_cast<off_t>(size));
        if (reason != 0 && reason != EOPNOTSUPP && reason != EINVAL) {
            errno = reason;
            error = Failure("cannot write");
            return false;
        }
    }
    return true;
}

bool CAtomicFile::Write(const char* data, std::size_t size, std::string& error) {
    while (size > 0) {
        const ssize_t wrote = ::write(m_fd, data, size);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            if (wrote == 0)
                errno = ENOSPC;
            error = Failure("cannot write");
            return false;
        }
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

bool CAtomicFile::Commit(std::string& error) {
    if (m_way == Way::InPlace && ::ftruncate(m_fd, static_cast<off_t>(m_size)) != 0) {
        error = Failure("cannot write");
        return false;
    }
    // A device or FIFO has nothing to flush to a disk.
    if (m_way != Way::Direct && ::fsync(m_fd) != 0) {
        error = Failure("cannot write");
        return false;
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        error = Failure("cannot write");
        return false;
    }
    if (m_way != Way::Replace)
        return true;
    if (::rename(m_temp.c_str(), m_resolved.c_str()) != 0) {
        error = Failure("cannot replace");
        return false;
    }
    m_temp.clear();
    // Makes the rename itself durable; the new content already is.
    std::string folder = m_resolved.substr(0, FolderLength(m_resolved));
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
