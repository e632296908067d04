// Files for the worksheet reader and writer, on POSIX and on Windows.
//
// Paths are native strings throughout; on Windows every file is opened
// by its wide-character name, so any name that Explorer shows works. Errors
// come back as plain text that names the file and the operating system's
// reason, in UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "worksheet/worksheet.h"

namespace loopdeck::worksheet {

// The path as UTF-8 text, for messages.
std::string PathText(const NativePath& file);

// Where the reader gets its bytes from.
class IByteSource {
public:
    virtual ~IByteSource() = default;
    // Reads up to `size` bytes into `buffer`: the number read, 0 at the end,
    // or -1 when the read failed (Error() then says why).
    virtual std::ptrdiff_t Read(char* buffer, std::size_t size) = 0;
    virtual std::string Error() const { return "read error"; }
};

// Bytes already in memory.
class CMemorySource final : public IByteSource {
public:
    explicit CMemorySource(std::string_view bytes) : m_bytes(bytes) {}
    std::ptrdiff_t Read(char* buffer, std::size_t size) override;

private:
    std::string_view m_bytes;
};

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

    NativePath m_path;
    std::string m_error;
#ifdef _WIN32
    void* m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};

// Replaces a file only once its new content is complete on disk. The content
// goes to a temporary file in the target's folder (so that the final rename
// stays within one file system); Commit flushes it to the disk and renames it
// over the target in one step. Until then, and whenever something fails, the
// target is untouched, and the temporary file is removed.
class CAtomicFile {
public:
    CAtomicFile() = default;
    ~CAtomicFile();
    CAtomicFile(const CAtomicFile&) = delete;
    CAtomicFile& operator=(const CAtomicFile&) = delete;

    bool Create(const NativePath& target, std::string& error);
    bool Write(const char* data, std::size_t size, std::string& error);
    bool Commit(std::string& error);

    const NativePath& TemporaryPath() const { return m_temp; }

private:
    void Discard();

    NativePath m_target;
    NativePath m_temp;
#ifdef _WIN32
    void* m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};

} // namespace loopdeck::worksheet
