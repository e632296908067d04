// The macro list's actions on the document: delete, rename, the repeat count,
// the speed and Play once, one macro at a time, named by its id so that an
// action meant for one macro never reaches another after the store
// reorders. Each checks what the list allows (a window may act on a row it
// has not redrawn yet), refuses with a message when it may not, and counts
// as a change that only a Save keeps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "document/macro_list.h"
#include "document/document.h"

namespace loopdeck {

// Between the window's minimizing and the first event of a Play once: the
// time the desktop takes to give the focus back to the program used before.
constexpr std::uint32_t kPlayOncePauseMs = 500;

// What the list's actions need of the window beyond the document's questions.
class IMacroListWindow : public IDocumentWindow {
public:
    // Yes or No to the question; true to go on.
    virtual bool ConfirmDelete(const std::string& question) = 0;
    // Play once begins: the window minimizes, so that the program used before
    // gets the focus back, and after pauseMs calls
    // CMacroActions::EndPlayOncePause.
    virtual void MinimizeForPlayOnce(std::uint32_t pauseMs) = 0;
    // The cycle ended, was stopped, or did not start: the window comes back.
    virtual void RestoreAfterPlayOnce() = 0;

protected:
    ~IMacroListWindow() = default;
};

class CMacroActions {
public:
    CMacroActions(CDocument& document, IMacroListWindow& window);
    CMacroActions(const CMacroActions&) = delete;
    CMacroActions& operator=(const CMacroActions&) = delete;

    // Each returns true when it was done. Delete asks first.
    bool Delete(MacroId id);
    // Blanks at either end are dropped; an empty name takes the name away.
    bool Rename(MacroId id, std::string_view typed);
    bool SetRepeat(MacroId id, std::uint32_t repeat);
    bool SetSpeed(MacroId id, std::uint32_t speed);
    // Refused, with the reason, for a macro that sends a key or button of
    // its own trigger (WhyNotPlayWhileHeld).
    bool SetPlayWhileHeld(MacroId id, bool held);

    // Play once, in steps: PlayOnce checks and asks the window to minimize;
    // the window's pause ends in EndPlayOncePause, which plays one cycle when
    // that still may be; Refresh, on the window's refresh tick, brings the
    // window back once the cycle is over. CancelPlayOnce, when the user
    // brings the window back during the pause, plays nothing.
    bool PlayOnce(MacroId id);
    void EndPlayOncePause();
    void CancelPlayOnce();
    void Refresh();
    // From PlayOnce until the window is back.
    bool PlayOncePending() const { return m_stage != Stage::None; }

private:
    enum class Stage { None, Pausing, Playing };

    // The store index of a macro the list may change, or CMacroList::kNone
    // after a refusal.
    std::size_t EditableIndex(MacroId id);
    // Sets one thing of a macro the list may change: set(engine, index)
    // false means the value was refused, with this text.
    template <class Set> bool ChangeMacro(MacroId id, Set set, const std::string& refusal);
    void Refuse(const std::string& text);
    void Changed();
    void EndPlayOnce();

    CDocument& m_document;
    IMacroListWindow& m_window;
    Stage m_stage = Stage::None;
    MacroId m_playOnce = 0;
};

} // namespace loopdeck
