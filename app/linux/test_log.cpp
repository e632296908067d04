/*
 * Turns each notification from the window into lines of text appended to one file. Every callback
 * ends in Write, directly or through WriteButtonPlace, and the only state kept between calls is
 * the file's path. WindowShown and QuestionShown look their buttons up anew each time, so no
 * widget pointer outlives a call.
 */
#include "app/linux/test_log.h"

#include <QAbstractButton>
#include <QFile>
#include <QMessageBox>
#include <QStringList>
#include <QTreeWidget>

namespace loopdeck {

// The file is opened for each line and closed when `file` goes out of scope, so a finished call
// leaves nothing in this object's buffers. If the file cannot be opened, the line is dropped.
void CTestLog::Write(const QString& line) {
    QFile file(m_path);
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write(line.toUtf8() + '\n');
}

// A null button writes nothing, so callers pass on the results of findChild and
// QMessageBox::button unchecked.
void CTestLog::WriteButtonPlace(const char* name, const QAbstractButton* button) {
    if (button == nullptr)
        return;
    const QPoint place = button->mapToGlobal(QPoint(0, 0));
    Write(QStringLiteral("button %1 %2 %3 %4 %5")
              .arg(QString::fromLatin1(name))
              .arg(place.x())
              .arg(place.y())
              .arg(button->width())
              .arg(button->height()));
}

void CTestLog::SettingsEnabled(bool enabled) {
    Write(QStringLiteral("settings %1").arg(enabled ? 1 : 0));
}

void CTestLog::WindowShown(const QWidget& window) {
    for (const char* name : {"pickSetup", "pickClean", "load", "save", "saveAs", "clean", "ok",
                             "playOnce", "rename", "delete", "properties", "hotkeysOn",
                             "recordMoves"})
        WriteButtonPlace(name, window.findChild<QAbstractButton*>(QString::fromLatin1(name)));
    if (auto* list = window.findChild<QTreeWidget*>(QStringLiteral("macroList")))
        RowsShown(*list);
}

void CTestLog::HotkeysShown(const QString& setup, const QString& clean) {
    // The two-argument arg fills both places in one pass, so a "%2" inside `setup` would stay as
    // it is.
    Write(QStringLiteral("hotkeys %1 %2").arg(setup, clean));
}

void CTestLog::WorksheetShown(const QString& text) {
    Write(QStringLiteral("worksheet ") + text);
}

void CTestLog::QuestionShown(const QMessageBox& box) {
    Write(QStringLiteral("question"));
    WriteButtonPlace("questionSave", box.button(QMessageBox::Save));
    WriteButtonPlace("questionDontSave", box.button(QMessageBox::Discard));
    WriteButtonPlace("questionCancel", box.button(QMessageBox::Cancel));
    // A question with two answers ("Restore" or "Discard"), by their labels.
    for (const QMessageBox::StandardButton which : {QMessageBox::Yes, QMessageBox::No}) {
        // The name comes from the label without its mnemonic sign and spaces: "&Restore" gives
        // "questionRestore". The temporary byte array lives until the call returns.
        if (const QAbstractButton* button = box.button(which))
            WriteButtonPlace(("question" + button->text().remove(QLatin1Char('&')).remove(QLatin1Char(' ')))
                                 .toLatin1()
                                 .constData(),
                             button);
    }
}

void CTestLog::RowsShown(const QTreeWidget& list) {
    if (!list.isVisible())
        return;
    Write(QStringLiteral("rows %1").arg(list.topLevelItemCount()));
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list.topLevelItem(i);
        const QRect rect = list.visualItemRect(item);
        // visualItemRect answers in the viewport's coordinates, so the viewport, not the list with
        // its header and frame, does the mapping.
        const QPoint place = list.viewport()->mapToGlobal(rect.topLeft());
        QStringList texts;
        for (int column = 0; column < list.columnCount(); ++column)
            texts << item->text(column);
        // The texts go in last: an earlier place would let a "%" and digit in them be taken for a
        // marker by the next arg.
        Write(QStringLiteral("row %1 %2 %3 %4 %5 %6")
                  .arg(i)
                  .arg(place.x())
                  .arg(place.y())
                  .arg(rect.width())
                  .arg(rect.height())
                  .arg(texts.join(QLatin1Char('|'))));
    }
}

void CTestLog::StatusShown(const QString& text) {
    Write(QStringLiteral("status ") + text);
}

} // namespace loopdeck
