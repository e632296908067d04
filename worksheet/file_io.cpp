// The file code that POSIX and Windows share: the parts of the temporary
// file's name and of the messages that do not depend on the system.
#include <atomic>
#include <cstdint>
#include <string>

#include "worksheet/file_io.h"
#include "worksheet/file_io_system.h"

namespace loopdeck::worksheet {

namespace {

// Tells temporary files of one process apart.
std::atomic<unsigned> g_tempCounter{0};

} // namespace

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

bool MustMoveAfterFailedReplace(unsigned long code) {
    constexpr unsigned long kUnableToMoveReplacement = 1176; // ERROR_UNABLE_TO_MOVE_REPLACEMENT
    constexpr unsigned long kFileNotFound = 2;               // ERROR_FILE_NOT_FOUND
    return code == kUnableToMoveReplacement || code == kFileNotFound;
}

namespace {

std::atomic<std::size_t> g_failReadAt{0};

} // namespace

void FailInputReadsAt(std::size_t failAt) {
    g_failReadAt.store(failAt);
}

CInputFile::~CInputFile() {
    Close();
}

bool CInputFile::PlantedFailure() {
    if (++m_reads != g_failReadAt.load())
        return false;
    m_error = "cannot read " + PathText(m_path) + ": the read failed";
    return true;
}

CAtomicFile::~CAtomicFile() {
    Discard();
}

std::string CAtomicFile::Failure(const char* what) const {
    return std::string(what) + " " + PathText(m_target) + ": " + LastErrorText();
}

} // namespace loopdeck::worksheet
