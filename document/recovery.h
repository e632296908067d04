// The recovery worksheet: while anything would be lost without a Save (the
// macros or hotkeys changed, or a recording is under way), a copy of the
// unsaved work waits beside the settings file, so that a crash, a power cut,
// a signal or the end of the desktop session loses at most the last few
// seconds. The next start offers it back.
//
// CRecovery decides when the file is written and removed; CDocument, which
// knows the work, exports it and asks the user. The file is a worksheet as
// Save writes it, with one comment line before it that names the worksheet
// the work belonged to, so that Loopdeck and `loopdeck-ws` read it as any
// worksheet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/macro.h"
#include "worksheet/worksheet.h"

namespace loopdeck {

using worksheet::NativePath;

// The file is written once the oldest change it lacks is this old: a burst
// of changes costs one write, and a change is at risk for about this long.
constexpr std::uint32_t kRecoveryDelayMs = 10000;

// The question at the next start, and its two answers.
inline constexpr std::string_view kRestoreQuestion =
    "Loopdeck ended with unsaved macros. Restore them?";
inline constexpr std::string_view kRestoreAnswer = "Restore";
inline constexpr std::string_view kDiscardAnswer = "Discard";

// The work as it stands: it changed when any part of this did.
struct RecoveryStamp {
    unsigned revision = 0;  // the engine's count of changes to the macros
    unsigned document = 0;  // the document's own: a hotkey, a Load, a Clean, a restore
    MacroId recording = 0;  // the macro being recorded, or 0
    std::size_t events = 0; // the events it holds so far
    bool operator==(const RecoveryStamp&) const = default;
};

class CRecovery {
public:
    enum class Step { Nothing, Write, Remove };
    enum class Found { Nothing, Readable, Unreadable };

    // The file; empty keeps no recovery worksheet.
    void SetFile(NativePath file) { m_file = std::move(file); }
    const NativePath& File() const { return m_file; }

    // The file is watched from here on, `work` being the work as it stands:
    // once a file left by an earlier run has been restored (`restored`: the
    // file holds `work`), discarded or put aside. Until then nothing of it is
    // touched.
    void Arm(const RecoveryStamp& work, bool restored);
    bool Armed() const { return m_armed; }

    // After an engine tick at `now` (a millisecond clock that may wrap):
    // what becomes of the file. `unsaved`: something would be lost.
    Step AfterTick(bool unsaved, const RecoveryStamp& work, std::uint32_t now);
    // At an end where nobody can be asked: whether the work goes to the file.
    bool DueAtEnd(bool unsaved, const RecoveryStamp& work) const;

    // What became of a Step, or of a write at the end.
    void Written(const RecoveryStamp& work);
    void WriteFailed(std::uint32_t now);
    // The file is gone: the work as it stands needs none (Save, Don't Save,
    // nothing unsaved any more) until it changes again.
    void Removed(const RecoveryStamp& work);

    // --- the file ---------------------------------------------------------------

    // The sheet, after a line that names `current` (empty: no worksheet).
    bool Write(const worksheet::Worksheet& sheet, const NativePath& current,
               std::string& error) const;
    // A file left by an earlier run: the sheet and the worksheet it belonged
    // to, or why it cannot be read.
    Found Read(worksheet::Worksheet& sheet, NativePath& current, std::string& error) const;
    // An unreadable file goes out of the way under a name of its own, never
    // over another file: `keptAs` is that name.
    bool PutAside(NativePath& keptAs, std::string& error) const;
    void Remove() const;
    bool Exists() const { return m_exists; }

private:
    NativePath m_file;
    bool m_armed = false;
    bool m_exists = false;      // the file holds the work of this run
    RecoveryStamp m_handled;    // the work that the file holds, or that needs no file
    std::optional<std::uint32_t> m_changedAt; // when the oldest change not in the file was seen
};

// The recovery worksheet that belongs to a settings file: beside it.
NativePath RecoveryFileBeside(const NativePath& settingsFile);

} // namespace loopdeck
