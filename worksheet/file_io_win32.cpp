// The worksheet's files on Windows: opened by their wide-character names,
// replaced with ReplaceFileW so that the old file's security settings,
// attributes and streams carry over.
#include <windows.h>

#include <cstring>

#include "worksheet/file_io.h"
#include "worksheet/file_io_system.h"

namespace loopdeck::worksheet {

namespace {

// The text need not end in a NUL, because the explicit length is what bounds it. Length 0 returns
// early, since WideCharToMultiByte treats a zero length as an error. The first call only measures
// and the second fills a buffer of exactly that size.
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

std::string SystemMessage(DWORD code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence
    // the cast of a pointer to a pointer and the LocalFree below. IGNORE_INSERTS leaves
    // placeholders such as %1 as they are, as no arguments are passed.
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
    // A code without a system message leaves `text` null, so the number itself is reported, such
    // as "error 12345".
    if (utf8.empty())
        utf8 = "error " + std::to_string(code);
    return utf8;
}

} // namespace

std::string PathText(const NativePath& file) {
    return Utf8(file.data(), file.size());
}

// The reverse of PathText, with the same measure-then-fill pair of calls and the same early return
// for empty text.
NativePath PathFromText(std::string_view text) {
    NativePath wide;
    if (text.empty())
        return wide;
    const int bytes = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, nullptr, 0);
    wide.resize(static_cast<std::size_t>(length));
    MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, wide.data(), length);
    return wide;
}

bool MakeFolder(const NativePath& folder, std::string& error) {
    // A name that is already taken counts as success only if it belongs to a folder. The same
    // error code comes back when a file holds the name, so the attributes decide. Parent folders
    // are not created.
    if (CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return true;
        error = "cannot make the folder " + PathText(folder) + ": a file of that name is in the way";
        return false;
    }
    error = "cannot make the folder " + PathText(folder) + ": " + LastErrorText();
    return false;
}

void RemoveFile(const NativePath& file) {
    DeleteFileW(file.c_str());
}

// True for folders as well as files. Any failure to read the attributes counts as absent, not just
// a missing name.
bool PathExists(const NativePath& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool RenameKeeping(const NativePath& from, const NativePath& to, std::string& error) {
    // Without MOVEFILE_REPLACE_EXISTING a name that is taken is refused.
    if (MoveFileExW(from.c_str(), to.c_str(), 0))
        return true;
    error = "cannot rename " + PathText(from) + " to " + PathText(to) + ": " + LastErrorText();
    return false;
}

// The colon counts as a separator for drive-relative names: "C:\a\b.lws" gives 5, "C:b.lws" gives
// 2 and "b.lws" gives 0.
std::size_t FolderLength(const NativePath& path) {
    const std::size_t last = path.find_last_of(L"\\/:");
    return last == NativePath::npos ? 0 : last + 1;
}

std::string LastErrorText() {
    return SystemMessage(GetLastError());
}

// --- reading ------------------------------------------------------------------

bool CInputFile::Open(const NativePath& file, std::string& error) {
    Close();
    // Kept for the messages of Read, which has no path of its own to name.
    m_path = file;
    // Sharing only reads means that nobody can write to or delete the file while it is being read,
    // and that opening fails if someone already has it open for writing.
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
    // Stored only once both checks have passed, so a failed Open leaves no handle behind.
    m_handle = h;
    return true;
}

std::ptrdiff_t CInputFile::Read(char* buffer, std::size_t size) {
    if (PlantedFailure())
        return -1;
    DWORD got = 0;
    // ReadFile counts in 32 bits: a size of exactly 4 GiB would be cut to 0 and look like the end
    // of the file. With the cap, a call may return less than was asked for; 0 means the end and -1
    // a failure.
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

// --- replacing ------------------------------------------------------------------

bool MayWriteInPlace(unsigned long code, bool fileExists) {
    return fileExists && code == ERROR_ACCESS_DENIED;
}

namespace {

// The path that an open handle finally names, in the form that other calls
// take: GetFinalPathNameByHandleW answers "\\?\C:\..." or "\\?\UNC\server\...".
NativePath FinalPath(HANDLE h, const NativePath& fallback) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // On success the result excludes the terminator and is therefore smaller than the buffer.
        // Otherwise it is the size needed, terminator included, so the buffer grows to that and
        // the call is repeated.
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
    // "\\?\UNC\server\share" becomes "\\server\share" and "\\?\C:\x" becomes "C:\x". Any other
    // form keeps its prefix.
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
        return L"\\\\" + path.substr(8);
    if (path.rfind(L"\\\\?\\", 0) == 0 && path.size() >= 6 && path[5] == L':')
        return path.substr(4);
    return path;
}

} // namespace

// Picks one of three ways to write. Replace fills a temporary file that Commit swaps in, InPlace
// overwrites the existing file, and Direct writes to something that is not a disk file. Write,
// Commit and Discard then follow m_way, m_handle and m_temp as set here.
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
            // Replacing would give this name a new file and leave the other hard links on the old
            // content, so the shared file is overwritten instead.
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
    // sizeOf is called only for writing in place. Its answer must match the bytes later written,
    // because Commit ends the file at m_size.
    if (m_way == Way::InPlace)
        return OpenInPlace(m_size = sizeOf(), error);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The temporary file sits in the folder of the resolved target, which keeps both on one
        // volume for the swap. CREATE_NEW refuses a name that is taken, and the loop then asks for
        // another, up to 100 times.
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
        // Nothing was created under this name. Left in m_temp, it would make Discard delete a file
        // that belongs to someone else.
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
    // After 100 collisions m_temp still names another's file, so it is forgotten here too.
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
    // Only a shorter file is extended: going from 1000 to 5000 bytes reserves 5000 now, while an
    // 8000-byte file keeps its tail until Commit cuts it.
    if (GetFileSizeEx(h, &old) && old.QuadPart < end.QuadPart &&
        (!SetFilePointerEx(h, end, nullptr, FILE_BEGIN) || !SetEndOfFile(h))) {
        error = Failure("cannot write");
        return false;
    }
    LARGE_INTEGER start{};
    // Extending moved the file pointer to the new end, and writing must begin at byte 0.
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
        // WriteFile may take fewer bytes than offered, so the loop goes on from where it stopped.
        // A successful call that wrote nothing counts as a failure, or the loop would never end.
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
        // Cuts off what remains of a longer old file.
        if (!SetFilePointerEx(h, end, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) {
            error = Failure("cannot write");
            return false;
        }
    }
    // The content must reach the disk before the new file takes the old one's name. On failure the
    // handle and m_temp stay set for Discard to clean up.
    if (m_way != Way::Direct && !FlushFileBuffers(h)) {
        error = Failure("cannot write");
        return false;
    }
    // The temporary file was opened without sharing, so it has to be closed before ReplaceFileW or
    // MoveFileExW can work on it.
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
    // The temporary name is now used up, which leaves a later Discard nothing to delete.
    m_temp.clear();
    return true;
}

// Closes before deleting, since the unshared handle would block the deletion. With InPlace and
// Direct m_temp is empty, so the target is not deleted, but bytes already written to it stay.
// Repeated calls do nothing.
void CAtomicFile::Discard() {
    if (m_handle != nullptr)
        CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
    if (!m_temp.empty())
        DeleteFileW(m_temp.c_str());
    m_temp.clear();
}

} // namespace loopdeck::worksheet
