// Files for the worksheet reader and writer, on POSIX and on Windows.
//
// Paths are native strings throughout; on Windows every file is opened
// by its wide-character name, so any name that Explorer shows works. Errors
// come back as plain text that names the file and the operating system's
// reason, in UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "worksheet/byte_source.h"
#include "worksheet/worksheet.h"

namespace loopdeck::worksheet {

// The path as UTF-8 text, for messages.
std::string PathText(const NativePath& file);
// The path that UTF-8 text names: the inverse of PathText.
NativePath PathFromText(std::string_view text);
// Makes the folder unless it exists; its parent must exist. False with
// `error` set when there is no such folder afterwards.
bool MakeFolder(const NativePath& folder, std::string& error);
// Removes a file; a file that is gone already is no failure.
void RemoveFile(const NativePath& file);
// Whether anything (a file, a folder) stands at the path.
bool PathExists(const NativePath& path);
// Gives a file another name in the same file system; never replaces a file
// that has that name already. False with `error` set when it failed.
bool RenameKeeping(const NativePath& from, const NativePath& to, std::string& error);

// For tests of what follows a failed read: from now on the read numbered
// `failAt` (1 = the first) of every file opened for reading fails as a
// broken disk's would; 0 takes it back.
void FailInputReadsAt(std::size_t failAt);

// A file opened for reading. Other programs may read it meanwhile but, on
// Windows, not write it: a half-written worksheet is not read.
class CInputFile final : public IByteSource {
public:
    CInputFile() = default;
    ~CInputFile() override;
    CInputFile(const CInputFile&) = delete;
    CInputFile& operator=(const CInputFile&) = delete;

    // False with `error` set when the file cannot be opened (or is a folder).
    bool Open(const NativePath& file, std::string& error);
    std::ptrdiff_t Read(char* buffer, std::size_t size) override;
    std::string Error() const override { return m_error; }

private:
    void Close();
    // Counts the read; true, with the error set, when FailInputReadsAt named it.
    bool PlantedFailure();

    NativePath m_path;
    std::string m_error;
    std::size_t m_reads = 0;
#ifdef _WIN32
    void* m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};

// The decisions of Save after a refusal, apart so that they can be tested
// where the system cannot be made to refuse. Codes are the system's own
// (errno, or GetLastError on Windows).
//
// Creating the temporary file failed: may the file be written in place? Only
// when the folder refused on permissions and the file exists; after any other
// failure (a full disk, a quota) writing in place could lose the old content.
bool MayWriteInPlace(unsigned long code, bool fileExists);
// ReplaceFileW failed: must the temporary file still be moved into place?
// After ERROR_UNABLE_TO_MOVE_REPLACEMENT the old file may already be gone
// (so documented for ReplaceFileW); a file that vanished meanwhile is simply
// made anew.
bool MustMoveAfterFailedReplace(unsigned long code);

// Writes the file that a path finally names, replacing it only once its new
// content is complete on disk.
//
// Links are followed to the file they name and stay links; the content goes
// to a temporary file beside that file (so that the final rename stays within
// one file system) and Commit flushes it and puts it in the old file's place,
// with the old file's permissions, and its owner where the process may set
// it. Until then, and whenever something fails, the old file is untouched and
// the temporary file is removed.
//
// Some files cannot be replaced without losing something, and are written in
// place instead, their full new size reserved first: a file with more than
// one name (every name must see the new content), and a writable file in a
// folder that refuses new files. A target that is no regular file (a device,
// a FIFO) is written directly. A read-only file is refused, as editors do.
class CAtomicFile {
public:
    CAtomicFile() = default;
    ~CAtomicFile();
    CAtomicFile(const CAtomicFile&) = delete;
    CAtomicFile& operator=(const CAtomicFile&) = delete;

    // `size` tells the number of bytes that will be written; it is asked
    // only for a file written in place, which needs its room first.
    bool Create(const NativePath& target, const std::function<std::uint64_t()>& size,
                std::string& error);
    bool Write(const char* data, std::size_t size, std::string& error);
    bool Commit(std::string& error);

    // Where the content goes until Commit: empty when it goes to the file itself.
    const NativePath& TemporaryPath() const { return m_temp; }
    // The file that the target path finally names.
    const NativePath& ResolvedPath() const { return m_resolved; }

private:
    enum class Way { Replace, InPlace, Direct };

    bool OpenInPlace(std::uint64_t size, std::string& error);
    std::string Failure(const char* what) const;
    void Discard();

    NativePath m_target;
    NativePath m_resolved;
    NativePath m_temp;
    Way m_way = Way::Replace;
    bool m_exists = false;
    std::uint64_t m_size = 0;
#ifdef _WIN32
    void* m_handle = nullptr;
#else
    int m_fd = -1;
    std::uint64_t m_written = 0;    // bytes written so far
    std::uint64_t m_writingBack = 0; // bytes whose way to the disk has begun
#endif
};

} // namespace loopdeck::worksheet
