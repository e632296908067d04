// The worksheet's files on POSIX systems: replaced by rename(2) within the
// file's own folder, with the old file's permissions and owner.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "worksheet/file_io.h"
#include "worksheet/file_io_system.h"

namespace loopdeck::worksheet {

std::string PathText(const NativePath& file) {
    return file;
}

NativePath PathFromText(std::string_view text) {
    return NativePath(text);
}

bool MakeFolder(const NativePath& folder, std::string& error) {
    // Private: the folder holds what the user last worked on.
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return true;
        error = "cannot make the folder " + folder + ": " + std::strerror(ENOTDIR);
        return false;
    }
    error = "cannot make the folder " + folder + ": " + LastErrorText();
    return false;
}

void RemoveFile(const NativePath& file) {
    ::unlink(file.c_str());
}

bool PathExists(const NativePath& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool RenameKeeping(const NativePath& from, const NativePath& to, std::string& error) {
    // A second name first, then the first one goes: link(2) refuses a name
    // that is taken, where rename(2) would replace its file.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    const int linkError = errno;
    // File systems without hard links: rename, once the name is seen free.
    if (linkError != EEXIST && !PathExists(to) && ::rename(from.c_str(), to.c_str()) == 0)
        return true;
    if (linkError == EEXIST)
        errno = EEXIST;
    error = "cannot rename " + PathText(from) + " to " + PathText(to) + ": " + LastErrorText();
    return false;
}

std::size_t FolderLength(const NativePath& path) {
    const std::size_t last = path.find_last_of('/');
    return last == NativePath::npos ? 0 : last + 1;
}

std::string LastErrorText() {
    return std::strerror(errno);
}

// --- reading ------------------------------------------------------------------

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
    if (PlantedFailure())
        return -1;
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

// --- replacing ------------------------------------------------------------------

bool MayWriteInPlace(unsigned long code, bool fileExists) {
    return fileExists && (code == EACCES || code == EPERM);
}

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
        m_written += static_cast<std::uint64_t>(wrote);
    }
#ifdef __linux__
    // The disk gets what is written while the rest is still being formatted,
    // so that the flush in Commit waits for little more than the last part.
    // Only a start: nothing here waits, and a failure changes nothing.
    constexpr std::uint64_t kWriteBackStep = 4 * 1024 * 1024;
    if (m_way != Way::Direct && m_written - m_writingBack >= kWriteBackStep) {
        (void)::sync_file_range(m_fd, static_cast<off_t>(m_writingBack),
                                static_cast<off_t>(m_written - m_writingBack),
                                SYNC_FILE_RANGE_WRITE);
        m_writingBack = m_written;
    }
#endif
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

} // namespace loopdeck::worksheet
