// The open document both windows drive: the engine, the current worksheet, whether
// anything changed since it was last saved or loaded, and the flows around
// them (Save, Load, Clean, a worksheet handed over, the end of the program,
// the hotkey picks). A window asks the user what the document asks it and shows
// what it is told; it holds no flow of its own, so both editions behave alike.
#pragma once

#include <string>
#include <string_view>

#include "document/recovery.h"
#include "document/settings.h"
#include "engine/macro_engine.h"
#include "worksheet/worksheet.h"

namespace loopdeck {

using worksheet::NativePath;

// The answers to "Save changes to your macros?".
enum class SaveAnswer { Save, DontSave, Cancel };

// The action that would lose unsaved work, and so asks about it first.
enum class LosingAction { Open, OpenHandedOver, Clean, Close, EndOfSession };

// "Save changes to your macros?" as both windows ask it: the question names
// the action that asked, and the second line says what is unsaved.
struct SaveQuestion {
    std::string text;
    std::string detail;
};
// `file` is the worksheet handed over, for OpenHandedOver; `recording` says
// that a macro is being recorded.
SaveQuestion SaveChangesQuestion(LosingAction action, const NativePath& file, bool recording);

// Why a file that holds nothing of a worksheet's was not loaded, from the
// first line the reader could not use (null: the file holds no line).
std::string NotAWorksheetText(const worksheet::LineNote* firstNote);

// What a document needs of its window. The settings controls are greyed out
// through the engine's hook, which the window implements as well.
class IDocumentWindow : public ISettingsHost {
public:
    // "Save changes to your macros?" with Save, Don't Save and Cancel.
    virtual SaveAnswer AskSaveChanges(const SaveQuestion& question) = 0;
    // A file to save to or to load, starting in `folder` with `name` proposed
    // (either may be empty); empty when the user cancels.
    virtual NativePath AskWorksheetPath(bool save, const NativePath& folder,
                                        const NativePath& name) = 0;
    // A box: the worksheet at `path` could not be saved (or loaded), because...
    virtual void ShowFileError(bool save, const NativePath& path, const std::string& reason) = 0;
    // A box that tells why a command did nothing.
    virtual void ShowRefusal(const std::string& text) = 0;
    // A line in the window that tells of something done differently than
    // asked; empty clears it.
    virtual void ShowNote(const std::string& text) = 0;
    // The hotkeys, the current worksheet or the changed mark may be new.
    virtual void ShowState() = 0;
    // A question with two answers, `yes` the default; true for `yes`. A box
    // closed without an answer (Esc, its close box) answers `yes` as well,
    // which the caller makes the answer that loses nothing.
    virtual bool AskYesNo(const std::string& question, const std::string& yes,
                          const std::string& no) = 0;

protected:
    ~IDocumentWindow() = default;
};

enum class Hotkey { Setup, Clean };

// What became of a key picked for a hotkey.
enum class PickOutcome {
    Taken,         // the hotkey is the key now
    Cancelled,     // Esc: the hotkey stays
    SameAsOther,   // refused: the other hotkey's key
    LeftButton,    // refused: every click would act as the hotkey
};

class CDocument {
public:
    CDocument(IServices& services, IDocumentWindow& window);
    CDocument(const CDocument&) = delete;
    CDocument& operator=(const CDocument&) = delete;

    CMacroEngine& Engine() { return m_engine; }
    const CMacroEngine& Engine() const { return m_engine; }

    // Something would be lost without a Save: a macro recorded, extended or
    // thrown away, a hotkey picked, or a Load that failed half-way.
    bool IsChanged() const;
    // The worksheet last saved or completely loaded; empty when there is none.
    const NativePath& CurrentWorksheet() const { return m_current; }

    // The flows. Each returns false when it did nothing in the end: the user
    // cancelled, or it failed and said so. Save writes the current worksheet
    // and asks for a file only when there is none; SaveAs always asks.
    bool Save();
    bool SaveAs();
    bool Load();
    // A worksheet handed over by a second start of the program.
    bool LoadHandedOver(const NativePath& path);
    bool Clean();
    // Before the program ends (OK, Esc, the close button: Close; the end of
    // the user's desktop session: EndOfSession): true when it may end.
    bool MayEnd(LosingAction action = LosingAction::Close);

    // A key captured for a hotkey: taken, or refused with a message.
    PickOutcome TakePickedKey(Hotkey which, KeyCode code);

    // The settings file (document/settings.h): it remembers the worksheet
    // last saved or completely loaded, so that it comes back at the next
    // start, and the settings of the window; empty remembers nothing. Its
    // settings apply at once. The recovery worksheet goes beside it.
    void RememberIn(const NativePath& settingsFile);
    // At start: the worksheet named on the command line (its errors shown as
    // for any Load), else the remembered one. A remembered worksheet that is
    // not there (a USB stick or a network share not yet there) stays
    // remembered and is tried again at the next start; one that is there but
    // no worksheet any more is forgotten. Either way a note says so: the user
    // asked for nothing, so no box stands in the way at start.
    // Before anything else, a recovery worksheet left by an earlier run is
    // offered back: restored, the remembered worksheet is not loaded, and
    // one on the command line is loaded as a worksheet handed over is,
    // asking first about the restored work.
    bool LoadAtStart(const NativePath& commandLine);
    // The worksheet the settings file names; empty when it names none.
    NativePath RememberedWorksheet() const;

    // The settings of the window, remembered between starts.
    const Settings& CurrentSettings() const { return m_settings; }
    // "Record mouse movement": whether a recording keeps the pointer's path
    // (the wheel is recorded either way). It applies from the next recording.
    void SetRecordMoves(bool on);
    // "Minimize to the notification area".
    void SetMinimizeToTray(bool on);

    // --- the recovery worksheet (document/recovery.h), beside the settings file

    // After each tick of the engine: writes the unsaved work to the recovery
    // worksheet once its oldest change not yet there is kRecoveryDelayMs old,
    // and removes the file once nothing is unsaved.
    void AfterEngineTick();
    // The program ends where nobody can be asked (a signal, the end of the
    // desktop session without leave to ask, a lost display): the unsaved
    // work goes to the recovery worksheet now, a recording under way as if
    // the setup key had ended it. Throws nothing.
    void KeepForRecovery() noexcept;
    const NativePath& RecoveryFile() const { return m_recovery.File(); }

private:
    // Stops a playing macro and, when anything changed, asks whether to save
    // it first: true when the action that would lose it may go on.
    bool MayDiscard(LosingAction action, const NativePath& file = {});
    // At start, before anything else: a recovery worksheet left by an earlier
    // run is offered back. True when it was restored.
    bool OfferRecovery();
    void Restore(worksheet::Worksheet&& sheet, const NativePath& current);
    // Something would be lost without a Save.
    bool Unsaved() const { return IsChanged() || m_engine.IsRecording(); }
    RecoveryStamp Stamp() const;
    bool WriteRecovery(std::string& error);
    // Save or Don't Save: the recovery worksheet has nothing left to keep.
    void DropRecovery();
    bool SaveTo(const NativePath& path);
    // `quiet` turns the boxes of a failed Load into the note line.
    bool LoadFile(const NativePath& path, bool quiet = false);
    void Remember(const NativePath& path);
    void WriteSettings();
    // The current state is what is on disk now.
    void MarkSaved(const NativePath& path);
    // Settings are enabled again after a Load or Clean that leaves the engine
    // in Idle; a definition begun under an open file dialog goes on.
    void EnableSettingsIfIdle();

    IDocumentWindow& m_window;
    CMacroEngine m_engine;
    NativePath m_current;
    NativePath m_lastFolder;
    unsigned m_savedRevision = 0;
    bool m_changedOutsideEngine = false; // a hotkey, a half-read Load
    NativePath m_settingsFile;
    Settings m_settings;
    unsigned m_edits = 0; // changes of the document's own, for RecoveryStamp
    CRecovery m_recovery;
};

// The folder part of a path, without its last separator; empty when the path
// names no folder.
NativePath FolderOf(const NativePath& path);
// The name part of a path.
NativePath FileNameOf(const NativePath& path);
// Makes a folder and the folders above it that are missing.
bool MakeFolders(const NativePath& folder, std::string& error);
// The first line of a small text file, without its line end; empty when it
// cannot be read.
std::string FirstLineOf(const NativePath& file);

} // namespace loopdeck
