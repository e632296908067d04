/*
 * Keeps a copy of unsaved work in a file and decides when that file is due to be written or
 * removed. After Arm, AfterTick compares the work's stamp with m_handled, the last state dealt
 * with, and returns a step. The caller carries the step out and reports back through Written,
 * WriteFailed or Removed, which move the stamp or restart the delay. Read and PutAside deal with a
 * file left by an earlier run, so they belong before Arm.
 */
#include "document/recovery.h"

#include <vector>

#include "document/document.h"
#include "worksheet/file_io.h"

namespace loopdeck {

namespace {

// The first line of the file: what it is, and whose work it holds.
constexpr std::string_view kOfWorksheet = "// Loopdeck's unsaved macros, of the worksheet ";
// Differs from kOfWorksheet before that text ends, so Read does not take this line for one that
// names a worksheet.
constexpr std::string_view kOfNone = "// Loopdeck's unsaved macros, of no worksheet yet";

// Widens character by character where NativePath has wide characters, which is right for ASCII
// text only.
NativePath Ascii(std::string_view text) {
    return NativePath(text.begin(), text.end());
}

} // namespace

NativePath RecoveryFileBeside(const NativePath& settingsFile) {
    if (settingsFile.empty())
        return {};
    const NativePath folder = FolderOf(settingsFile);
    if (folder.empty())
        return Ascii("recovery.ws");
#ifdef _WIN32
    const NativePath separator = Ascii(folder.back() == L'\\' ? "" : "\\");
#else
    // A folder such as "/" already ends in a separator and gets no second one.
    const NativePath separator = Ascii(folder.back() == '/' ? "" : "/");
#endif
    return folder + separator + Ascii("recovery.ws");
}

void CRecovery::Arm(const RecoveryStamp& work, bool restored) {
    m_armed = true;
    m_exists = restored;
    // Work that stands at this moment counts as dealt with, so nothing is written until it
    // changes.
    m_handled = work;
    m_changedAt.reset();
}

CRecovery::Step CRecovery::AfterTick(bool unsaved, const RecoveryStamp& work, std::uint32_t now) {
    if (!m_armed || m_file.empty())
        return Step::Nothing;
    if (!unsaved) {
        // Saved, discarded, or back to what was saved (a recording thrown
        // away by the clean key).
        m_changedAt.reset();
        m_handled = work;
        // m_exists stays set until Removed is called, so Remove is returned again at the next tick
        // if it was not reported done.
        return m_exists ? Step::Remove : Step::Nothing;
    }
    if (work == m_handled) {
        m_changedAt.reset();
        return Step::Nothing;
    }
    // Keeps the time of the oldest change; later ones do not push the write back, so steady
    // editing cannot put it off forever.
    if (!m_changedAt)
        m_changedAt = now;
    // Unsigned subtraction survives a wrap of the clock: from 4294967290 to 9994 is 10000 ms,
    // which is due.
    return now - *m_changedAt >= kRecoveryDelayMs ? Step::Write : Step::Nothing;
}

bool CRecovery::DueAtEnd(bool unsaved, const RecoveryStamp& work) const {
    // Unlike AfterTick this does not wait for the delay, since no later tick will come.
    return m_armed && !m_file.empty() && unsaved && !(work == m_handled);
}

void CRecovery::Written(const RecoveryStamp& work) {
    m_exists = true;
    m_handled = work;
    m_changedAt.reset();
}

void CRecovery::WriteFailed(std::uint32_t now) {
    // Tried again after another delay, not at every tick.
    m_changedAt = now;
}

void CRecovery::Removed(const RecoveryStamp& work) {
    m_exists = false;
    m_handled = work;
    m_changedAt.reset();
}

bool CRecovery::Write(const worksheet::Worksheet& sheet, const NativePath& current,
                      std::string& error) const {
    if (!MakeFolders(FolderOf(m_file), error))
        return false;
    // A name that would break the line is not kept: a Save then asks where.
    const std::string name = worksheet::PathText(current);
    const bool namable = !current.empty() && name.find_first_of("\r\n") == std::string::npos;
    std::string text = namable ? std::string(kOfWorksheet) + name : std::string(kOfNone);
    text += "\r\n";
    text += worksheet::FormatWorksheet(sheet);
    worksheet::CAtomicFile file;
    // Each step runs only if the one before it succeeded, so an incomplete text is not committed.
    return file.Create(m_file, [&] { return std::uint64_t{text.size()}; }, error) &&
           file.Write(text.data(), text.size(), error) && file.Commit(error);
}

CRecovery::Found CRecovery::Read(worksheet::Worksheet& sheet, NativePath& current,
                                 std::string& error) const {
    if (m_file.empty() || !worksheet::PathExists(m_file))
        return Found::Nothing;
    std::vector<worksheet::LineNote> notes;
    const worksheet::LoadResult result = worksheet::Load(m_file, sheet, &notes);
    if (!result.opened || !result.ok) {
        error = result.error;
        return Found::Unreadable;
    }
    // Text without hotkeys or macros can load without an error, so an empty result is treated as
    // unreadable and not offered as work.
    if (sheet.setupKey == 0 && sheet.cleanKey == 0 && sheet.macros.empty()) {
        error = "it holds nothing of a worksheet";
        return Found::Unreadable;
    }
    current.clear();
    const std::string first = FirstLineOf(m_file);
    // A first line shorter than the prefix compares as different, which leaves `current` empty.
    if (first.compare(0, kOfWorksheet.size(), kOfWorksheet) == 0)
        current = worksheet::PathFromText(std::string_view(first).substr(kOfWorksheet.size()));
    return Found::Readable;
}

bool CRecovery::PutAside(NativePath& keptAs, std::string& error) const {
    const NativePath ending = Ascii(".ws");
    const bool hasEnding = m_file.size() > ending.size() &&
                           m_file.compare(m_file.size() - ending.size(), ending.size(), ending) == 0;
    const NativePath stem = hasEnding ? m_file.substr(0, m_file.size() - ending.size()) : m_file;
    for (int n = 1; n <= 99; ++n) {
        const std::string suffix =
            n == 1 ? "-unreadable.ws" : "-unreadable-" + std::to_string(n) + ".ws";
        // For recovery.ws the names tried are recovery-unreadable.ws, then
        // recovery-unreadable-2.ws, up to 99.
        keptAs = stem + Ascii(suffix);
        if (worksheet::PathExists(keptAs))
            continue;
        error.clear();
        if (worksheet::RenameKeeping(m_file, keptAs, error))
            return true;
        // The rename failed, but the name exists now although it was free above, so the next one
        // is tried. Any other failure returns with the error from the rename.
        if (worksheet::PathExists(keptAs))
            continue; // taken meanwhile
        return false;
    }
    error = "every name for it is taken";
    return false;
}

void CRecovery::Remove() const {
    if (!m_file.empty())
        worksheet::RemoveFile(m_file);
}

} // namespace loopdeck
