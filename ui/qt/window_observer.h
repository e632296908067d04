// What the Linux window shows, told to an observer as it changes: the
// end-to-end tests drive the window from outside, with no window manager
// and no way to ask a widget whether it is enabled or where it is.
#pragma once

#include <QString>

class QAbstractButton;
class QMessageBox;
class QTreeWidget;
class QWidget;

namespace loopdeck {

class IWindowObserver {
public:
    virtual ~IWindowObserver() = default;
    // The settings (hotkey edits, Save, Load) were enabled or greyed out.
    virtual void SettingsEnabled(bool enabled) = 0;
    // The window is up: its buttons and its list have their places.
    virtual void WindowShown(const QWidget& window) = 0;
    // The hotkeys' codes as the edits show them.
    virtual void HotkeysShown(const QString& setup, const QString& clean) = 0;
    // The worksheet's line, unshortened.
    virtual void WorksheetShown(const QString& text) = 0;
    // A question is up: about unsaved changes, or whether to restore them.
    virtual void QuestionShown(const QMessageBox& box) = 0;
    // The list's rows were shown again.
    virtual void RowsShown(const QTreeWidget& list) = 0;
    // The status line changed.
    virtual void StatusShown(const QString& text) = 0;
};

} // namespace loopdeck
