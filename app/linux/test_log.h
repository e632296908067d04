// The log that the end-to-end tests read (tests/linux/lib.sh): each thing
// the window shows, one line each, appended to a file as it changes.
#pragma once

#include <QString>

#include "ui/qt/window_observer.h"

namespace loopdeck {

// Lines: "settings 1" or "settings 0"; once shown, each button's place on
// the screen ("button NAME X Y WIDTH HEIGHT"); "hotkeys SETUP CLEAN";
// "worksheet TEXT"; "question" with the places of its buttons
// (questionSave, questionDontSave, questionCancel); "rows COUNT" and then
// "row INDEX X Y WIDTH HEIGHT" with the row's texts joined by "|"; "status
// TEXT".
class CTestLog final : public IWindowObserver {
public:
    explicit CTestLog(QString path) : m_path(std::move(path)) {}

    void SettingsEnabled(bool enabled) override;
    void WindowShown(const QWidget& window) override;
    void HotkeysShown(const QString& setup, const QString& clean) override;
    void WorksheetShown(const QString& text) override;
    void QuestionShown(const QMessageBox& box) override;
    void RowsShown(const QTreeWidget& list) override;
    void StatusShown(const QString& text) override;

private:
    void Write(const QString& line);
    void WriteButtonPlace(const char* name, const QAbstractButton* button);

    QString m_path;
};

} // namespace loopdeck
