#include "document/document.h"

#include <utility>
#include <vector>

#include "document/key_names.h"
#include "worksheet/file_io.h"

namespace loopdeck {

namespace {

constexpr KeyCode kEsc = 27;

#ifdef _WIN32
bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}
#else
bool IsSeparator(char c) {
    return c == '/';
}
#endif

std::string NameOf(KeyCode code) {
    return KeyCodeText(code);
}

// Why hotkeys would leave the program unusable; empty when they would not.
// The rule is the worksheet's, which loopdeck-ws applies too.
std::string WhyUnusable(KeyCode setup, KeyCode clean) {
    switch (worksheet::CheckHotkeys(setup, clean)) {
    case worksheet::HotkeyProblem::SameKey:
        return "the setup key and the clean key are the same key, " + NameOf(setup) +
               ", so every recording would be thrown away";
    case worksheet::HotkeyProblem::LeftButton:
        return "the left mouse button would act as a hotkey at every click";
    case worksheet::HotkeyProblem::None:
        break;
    }
    return {};
}

} // namespace

bool MakeFolders(const NativePath& folder, std::string& error) {
    if (folder.empty() || worksheet::MakeFolder(folder, error))
        return true;
    const NativePath parent = FolderOf(folder);
    if (parent.empty() || parent == folder || !MakeFolders(parent, error))
        return false;
    error.clear();
    return worksheet::MakeFolder(folder, error);
}

std::string FirstLineOf(const NativePath& path) {
    worksheet::CInputFile file;
    std::string error;
    if (!file.Open(path, error))
        return {};
    // One line; a path is far shorter than this.
    std::string text(32 * 1024, '\0');
    std::size_t size = 0;
    for (std::ptrdiff_t n; size < text.size() && (n = file.Read(text.data() + size, text.size() - size)) > 0;)
        size += static_cast<std::size_t>(n);
    text.resize(size);
    const std::size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos)
        text.resize(end);
    return text;
}

NativePath FolderOf(const NativePath& path) {
    for (std::size_t i = path.size(); i > 0; --i) {
        if (IsSeparator(path[i - 1]))
            return path.substr(0, i - 1 == 0 ? 1 : i - 1); // the root keeps its separator
    }
    return {};
}

NativePath FileNameOf(const NativePath& path) {
    for (std::size_t i = path.size(); i > 0; --i) {
        if (IsSeparator(path[i - 1]))
            return path.substr(i);
    }
    return path;
}

CDocument::CDocument(IServices& services, IDocumentWindow& window)
    : m_window(window), m_engine(services, &window) {}

bool CDocument::IsChanged() const {
    return m_changedOutsideEngine || m_engine.Revision() != m_savedRevision;
}

void CDocument::MarkSaved(const NativePath& path) {
    m_current = path;
    if (!path.empty()) {
        m_lastFolder = FolderOf(path);
        Remember(path);
    }
    m_savedRevision = m_engine.Revision();
    m_changedOutsideEngine = false;
    ++m_edits;
    DropRecovery();
}

void CDocument::EnableSettingsIfIdle() {
    if (m_engine.IsIdle())
        m_window.EnableSettings(true);
}

std::string NotAWorksheetText(const worksheet::LineNote* firstNote) {
    // What the file is, and that nothing was lost: the box's heading has
    // said already that it was not loaded.
    const std::string what = firstNote == nullptr
                                 ? "The file is empty, so it is not a Loopdeck worksheet."
                                 : "The file is not a Loopdeck worksheet (line " +
                                       std::to_string(firstNote->line) + ": " + firstNote->reason +
                                       ").";
    return what + " Your macros have not changed.";
}

SaveQuestion SaveChangesQuestion(LosingAction action, const NativePath& file, bool recording) {
    std::string before;
    switch (action) {
    case LosingAction::Open:
        before = "opening another worksheet";
        break;
    case LosingAction::OpenHandedOver:
        before = "opening " + worksheet::PathText(FileNameOf(file));
        break;
    case LosingAction::Clean:
        before = "Clean removes them";
        break;
    case LosingAction::Close:
        before = "closing Loopdeck";
        break;
    case LosingAction::EndOfSession:
        before = "your desktop session ends";
        break;
    }
    return {"Save changes to your macros before " + before + "?",
            recording ? "The macro being recorded is not saved yet."
                      : "The macros or hotkeys changed since they were last saved or loaded."};
}

bool CDocument::MayDiscard(LosingAction action, const NativePath& file) {
    // A definition has recorded nothing yet: it goes without a question.
    if (m_engine.IsDefining())
        m_engine.CancelRecording();
    // A recording under way is unsaved work even when nothing else changed.
    const bool recording = m_engine.IsRecording();
    if (!recording && !IsChanged())
        return true;
    // The question waits for an answer; a macro typing meanwhile would type
    // into it, or into whatever has the focus.
    m_engine.StopPlayback();
    switch (m_window.AskSaveChanges(SaveChangesQuestion(action, file, recording))) {
    case SaveAnswer::Save:
        // The recording ends as the setup key would end it, and is saved.
        if (recording)
            m_engine.FinishRecording();
        return Save();
    case SaveAnswer::DontSave:
        if (recording)
            m_engine.CancelRecording();
        DropRecovery();
        return true;
    case SaveAnswer::Cancel:
        break;
    }
    return false;
}

bool CDocument::Save() {
    // The current worksheet is the file the macros came from or last went
    // to: it is written again without a file dialog or a question.
    if (!m_current.empty())
        return SaveTo(m_current);
    return SaveAs();
}

bool CDocument::SaveAs() {
    const NativePath folder = m_current.empty() ? m_lastFolder : FolderOf(m_current);
    const NativePath path = m_window.AskWorksheetPath(true, folder, FileNameOf(m_current));
    if (path.empty())
        return false;
    return SaveTo(path);
}

bool CDocument::SaveTo(const NativePath& path) {
    const worksheet::Result result = worksheet::Save(path, m_engine.ExportWorksheet());
    if (!result.ok) {
        m_window.ShowFileError(true, path, result.error);
        return false;
    }
    MarkSaved(path);
    m_window.ShowState();
    return true;
}

bool CDocument::Load() {
    if (!MayDiscard(LosingAction::Open))
        return false;
    const NativePath folder = m_current.empty() ? m_lastFolder : FolderOf(m_current);
    const NativePath path = m_window.AskWorksheetPath(false, folder, {});
    if (path.empty())
        return false;
    return LoadFile(path);
}

bool CDocument::LoadHandedOver(const NativePath& path) {
    // Handed over before the start's own worksheet was loaded, it still
    // comes after the question about the work of an earlier run.
    OfferRecovery();
    if (m_engine.IsDefining() || m_engine.IsRecording()) {
        m_window.ShowFileError(false, path,
                               "a macro is being defined or recorded; load it once the "
                               "recording has ended");
        return false;
    }
    if (!MayDiscard(LosingAction::OpenHandedOver, path))
        return false;
    return LoadFile(path);
}

bool CDocument::LoadFile(const NativePath& path, bool quiet) {
    const auto fail = [&](const std::string& reason) {
        if (quiet)
            m_window.ShowNote("The worksheet last used, " + worksheet::PathText(path) +
                              ", was not loaded and is forgotten: " + reason +
                              (!reason.empty() && reason.back() == '.' ? "" : "."));
        else
            m_window.ShowFileError(false, path, reason);
    };
    // Hotkeys of 0 stand for "no valid line of the kind" after the reading.
    worksheet::Worksheet sheet;
    std::vector<worksheet::LineNote> notes;
    const worksheet::LoadResult result = worksheet::Load(path, sheet, &notes);
    if (!result.opened) {
        fail(result.error);
        return false;
    }
    if (result.ok && sheet.setupKey == 0 && sheet.cleanKey == 0 && sheet.macros.empty()) {
        // A picture or a letter: nothing in it is a worksheet's, and loading
        // it would only throw the macros away.
        fail(NotAWorksheetText(notes.empty() ? nullptr : &notes.front()));
        return false;
    }

    const KeyCode setup = sheet.setupKey != 0 ? sheet.setupKey : m_engine.SetupKey();
    const KeyCode clean = sheet.cleanKey != 0 ? sheet.cleanKey : m_engine.CleanKey();
    const std::string unusable = WhyUnusable(setup, clean);
    if (!unusable.empty()) {
        sheet.setupKey = 0;
        sheet.cleanKey = 0;
    }

    m_engine.ImportWorksheet(std::move(sheet));
    if (result.ok) {
        MarkSaved(path);
    } else {
        // What was read is kept, but it is not what the file holds: a Save
        // must not be proposed over it as if nothing had happened.
        m_current.clear();
        m_lastFolder = FolderOf(path);
        m_savedRevision = m_engine.Revision();
        m_changedOutsideEngine = true;
        ++m_edits;
    }
    // The reset came back to Idle without the return that would enable the
    // settings; a definition begun under the open dialog ended with it.
    EnableSettingsIfIdle();
    m_window.ShowNote(unusable.empty() ? std::string()
                                       : "The worksheet's hotkeys were not taken: " + unusable + ".");
    m_window.ShowState();
    if (!result.ok)
        fail(result.error);
    return result.ok;
}

bool CDocument::Clean() {
    if (!MayDiscard(LosingAction::Clean))
        return false;
    m_engine.ResetAll();
    // Nothing is left that a Save could keep: a later Save must not offer to
    // overwrite the old file with an empty one.
    m_current.clear();
    m_savedRevision = m_engine.Revision();
    m_changedOutsideEngine = false;
    ++m_edits;
    // A Clean in Defining or Recording comes back to Idle without the return
    // that would enable the settings again.
    m_window.EnableSettings(true);
    m_window.ShowNote({});
    m_window.ShowState();
    return true;
}

bool CDocument::MayEnd(LosingAction action) {
    return MayDiscard(action);
}

void CDocument::Remember(const NativePath& path) {
    m_settings.lastWorksheet = path;
    WriteSettings();
}

void CDocument::WriteSettings() {
    if (m_settingsFile.empty())
        return;
    std::string error;
    if (!WriteSettingsFile(m_settingsFile, m_settings, error))
        m_window.ShowNote("The worksheet and settings will not come back at the next start: " + error +
                          ".");
}

void CDocument::SetRecordMoves(bool on) {
    m_engine.SetRecordMoves(on);
    if (m_settings.recordMoves == on)
        return;
    m_settings.recordMoves = on;
    WriteSettings();
}

void CDocument::SetMinimizeToTray(bool on) {
    if (m_settings.minimizeToTray == on)
        return;
    m_settings.minimizeToTray = on;
    WriteSettings();
}

NativePath CDocument::RememberedWorksheet() const {
    return m_settings.lastWorksheet;
}

bool CDocument::LoadAtStart(const NativePath& commandLine) {
    if (OfferRecovery()) {
        // The restored work is the user's latest; a worksheet named on the
        // command line is loaded as one handed over, after the question.
        return commandLine.empty() || LoadHandedOver(commandLine);
    }
    if (!commandLine.empty())
        return LoadFile(commandLine);
    const NativePath remembered = RememberedWorksheet();
    if (remembered.empty())
        return false;
    if (!worksheet::PathExists(remembered)) {
        // Perhaps on a drive that is not there yet: it stays remembered.
        m_window.ShowNote("The worksheet last used, " + worksheet::PathText(remembered) +
                          ", was not found. Loopdeck looks for it again at the next start.");
        return false;
    }
    if (LoadFile(remembered, true))
        return true;
    m_settings.lastWorksheet.clear();
    WriteSettings();
    return false;
}

void CDocument::RememberIn(const NativePath& settingsFile) {
    m_settingsFile = settingsFile;
    m_settings = ReadSettingsFile(settingsFile);
    m_engine.SetRecordMoves(m_settings.recordMoves);
    m_recovery.SetFile(RecoveryFileBeside(settingsFile));
    // Without a file left by an earlier run there is nothing to offer at
    // start, and the work of this run is kept from now on.
    if (!m_recovery.File().empty() && !worksheet::PathExists(m_recovery.File()))
        m_recovery.Arm(Stamp(), false);
}

// --- the recovery worksheet -----------------------------------------------------

RecoveryStamp CDocument::Stamp() const {
    RecoveryStamp stamp;
    stamp.revision = m_engine.Revision();
    stamp.document = m_edits;
    if (m_engine.IsRecording()) {
        stamp.recording = m_engine.CurrentMacro()->m_id;
        stamp.events = m_engine.CurrentMacro()->m_events.size();
    }
    return stamp;
}

bool CDocument::WriteRecovery(std::string& error) {
    const RecoveryStamp stamp = Stamp();
    if (!m_recovery.Write(m_engine.ExportWorksheetWithRecording(), m_current, error))
        return false;
    m_recovery.Written(stamp);
    return true;
}

void CDocument::AfterEngineTick() {
    const std::uint32_t now = m_engine.Services().TickCount();
    switch (m_recovery.AfterTick(Unsaved(), Stamp(), now)) {
    case CRecovery::Step::Nothing:
        break;
    case CRecovery::Step::Write: {
        std::string error;
        if (!WriteRecovery(error)) {
            m_recovery.WriteFailed(now);
            m_window.ShowNote("The unsaved macros could not be kept for a restart: " + error + ".");
        }
        break;
    }
    case CRecovery::Step::Remove:
        m_recovery.Remove();
        m_recovery.Removed(Stamp());
        break;
    }
}

void CDocument::KeepForRecovery() noexcept {
    try {
        if (!m_recovery.DueAtEnd(Unsaved(), Stamp()))
            return;
        std::string error;
        WriteRecovery(error); // nobody is left to tell of a failure
    } catch (...) {
    }
}

void CDocument::DropRecovery() {
    if (!m_recovery.Armed())
        return;
    if (m_recovery.Exists())
        m_recovery.Remove();
    m_recovery.Removed(Stamp());
}

bool CDocument::OfferRecovery() {
    if (m_recovery.Armed() || m_recovery.File().empty())
        return false;
    worksheet::Worksheet sheet;
    NativePath current;
    std::string error;
    switch (m_recovery.Read(sheet, current, error)) {
    case CRecovery::Found::Nothing:
        break;
    case CRecovery::Found::Unreadable: {
        // What it holds may still be dear to the user: it is kept, never
        // deleted, and never written over.
        NativePath keptAs;
        std::string renameError;
        if (!m_recovery.PutAside(keptAs, renameError)) {
            m_window.ShowFileError(
                false, m_recovery.File(),
                "Loopdeck ended with unsaved macros, but this file that keeps them cannot be read (" +
                    error + "), nor renamed (" + renameError +
                    "). Loopdeck keeps no unsaved macros for a restart until it is moved away.");
            return false; // not armed: the file stays as it is
        }
        m_window.ShowFileError(false, keptAs,
                               "Loopdeck ended with unsaved macros, but the file that keeps them "
                               "cannot be read (" + error + "). It is kept under this name.");
        break;
    }
    case CRecovery::Found::Readable:
        if (m_window.AskYesNo(std::string(kRestoreQuestion), std::string(kRestoreAnswer),
                              std::string(kDiscardAnswer))) {
            Restore(std::move(sheet), current);
            m_recovery.Arm(Stamp(), true);
            return true;
        }
        m_recovery.Remove();
        break;
    }
    m_recovery.Arm(Stamp(), false);
    return false;
}

void CDocument::Restore(worksheet::Worksheet&& sheet, const NativePath& current) {
    const KeyCode setup = sheet.setupKey != 0 ? sheet.setupKey : m_engine.SetupKey();
    const KeyCode clean = sheet.cleanKey != 0 ? sheet.cleanKey : m_engine.CleanKey();
    const std::string unusable = WhyUnusable(setup, clean);
    if (!unusable.empty()) {
        sheet.setupKey = 0;
        sheet.cleanKey = 0;
    }
    m_engine.ImportWorksheet(std::move(sheet));
    // Unsaved work of the worksheet it belonged to: a Save writes that one.
    m_current = current;
    if (!current.empty())
        m_lastFolder = FolderOf(current);
    m_savedRevision = m_engine.Revision();
    m_changedOutsideEngine = true;
    ++m_edits;
    EnableSettingsIfIdle();
    m_window.ShowNote(unusable.empty() ? std::string()
                                       : "The restored hotkeys were not taken: " + unusable + ".");
    m_window.ShowState();
}

PickOutcome CDocument::TakePickedKey(Hotkey which, KeyCode code) {
    if (code == kEsc)
        return PickOutcome::Cancelled;
    const KeyCode setup = which == Hotkey::Setup ? code : m_engine.SetupKey();
    const KeyCode clean = which == Hotkey::Clean ? code : m_engine.CleanKey();
    const std::string unusable = WhyUnusable(setup, clean);
    if (!unusable.empty()) {
        m_window.ShowRefusal("The key was not taken: " + unusable + ".");
        return setup == clean ? PickOutcome::SameAsOther : PickOutcome::LeftButton;
    }
    const KeyCode before = which == Hotkey::Setup ? m_engine.SetupKey() : m_engine.CleanKey();
    if (which == Hotkey::Setup)
        m_engine.SetSetupKey(code);
    else
        m_engine.SetCleanKey(code);
    if (code != before) {
        m_changedOutsideEngine = true;
        ++m_edits;
    }
    m_window.ShowState();
    return PickOutcome::Taken;
}

} // namespace loopdeck
