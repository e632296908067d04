// The Qt window driven with the engine on the fake platform: its controls and
// their order, the pick, the settings in Defining and Recording, Load and
// Save with their errors, the shortcuts, the About box, the ways out, and the
// list of macros with its actions and the status line.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QSystemTrayIcon>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>
#include <QInputDialog>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/settings.h"
#include "document/status_line.h"
#include "tests/qt/qt_test_support.h"
#include "tests/support/fake_platform.h"
#include "tests/support/worksheet_exchange.h"
#include "ui/qt/about_dialog.h"
#include "ui/qt/loopdeck_window.h"
#include "worksheet/worksheet.h"

#include "loopdeck_version.h"

namespace loopdeck::testing {
namespace {

constexpr KeyCode kCtrl = 17;
constexpr KeyCode kShift = 16;
constexpr KeyCode kF1 = 112;
constexpr KeyCode kF2 = 113;
constexpr KeyCode kF3 = 114;
constexpr KeyCode kF4 = 115;
constexpr KeyCode kNumLock = 144;

class WindowTest : public ::testing::Test {
protected:
    WindowTest() : window(std::make_unique<CLoopdeckWindow>(fake)) {
        fake.Attach(&window->Engine());
        fake.SetAfterTick([this] { window->AfterEngineTick(); });
        window->SetPathChooser([this](QWidget*, bool save, const QString& proposed) {
            asked.push_back(save ? "save" : "load");
            lastProposed = proposed;
            if (duringFileDialog)
                duringFileDialog();
            return nextPath;
        });
        window->Start();
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    template <class T> T* Find(const char* name) {
        T* widget = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString Text(const char* name) { return Find<QLineEdit>(name)->text(); }
    QString Name(const char* name) { return Find<QLabel>(name)->text(); }

    // Holds a key combination across an idle tick and lets it go for the
    // next one, as a user's press is seen.
    void Combination(std::initializer_list<KeyCode> codes) {
        for (KeyCode code : codes)
            fake.Press(code);
        fake.Advance(510);
        for (KeyCode code : codes)
            fake.Release(code);
        fake.Advance(510);
    }

    // Picks a key with the "..." button `button`: the fake presses and
    // releases `answer` during the capture. Returns the caption shown while
    // the capture waited.
    QString Pick(const char* button, KeyCode answer) {
        QString captionDuring;
        fake.At(5, [this, &captionDuring, answer] {
            captionDuring = window->windowTitle();
            fake.Press(answer);
        });
        fake.At(10, [this, answer] { fake.Release(answer); });
        QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton);
        return captionDuring;
    }

    QString WriteFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    FakePlatform fake;
    std::unique_ptr<CLoopdeckWindow> window;
    QTemporaryDir dir;
    QString nextPath;
    QString lastProposed;
    std::function<void()> duringFileDialog;
    std::vector<std::string> asked;
};

// The question about unsaved changes, as a run of the window showed it.
struct Question {
    bool asked = false;
    QString text;
    QString detail; // the box's second line
    QString discardText;
};

// Runs `action`; answers the question about unsaved changes, if it opens,
// with the button of the role `answer`, found by its role as a theme would
// leave it.
Question AnswerDuring(QMessageBox::StandardButton answer, const std::function<void()>& action) {
    Question seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || box->button(QMessageBox::Discard) == nullptr)
            return;
        seen.asked = true;
        seen.text = box->text();
        seen.detail = box->informativeText();
        seen.discardText = box->button(QMessageBox::Discard)->text();
        EXPECT_NE(box->button(QMessageBox::Save), nullptr);
        EXPECT_NE(box->button(QMessageBox::Cancel), nullptr);
        box->button(answer)->click();
    });
    poll.start();
    action();
    return seen;
}

// Without a tray (as offscreen, or on stock GNOME) a new window stays hidden
// until the program shows it, so that what watches its first showing (the
// test log's button places, the window's own start) sees it.
TEST_F(WindowTest, ANewWindowWithoutATrayStaysHiddenUntilShown) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    CLoopdeckWindow fresh(fake);
    EXPECT_TRUE(fresh.isHidden());
    EXPECT_TRUE(fresh.findChild<QCheckBox*>(QStringLiteral("minimizeToTray"))->isHidden());
}

TEST_F(WindowTest, ShowsTheHotkeysWithTheirNamesInTheWindowsOrder) {
    EXPECT_EQ(window->windowTitle(), "Loopdeck");
    EXPECT_EQ(Text("setupKey"), "144");
    EXPECT_EQ(Text("cleanKey"), "145");
    EXPECT_EQ(Name("setupName"), "Num Lock");
    EXPECT_EQ(Name("cleanName"), "Scroll Lock");
    EXPECT_TRUE(Find<QLineEdit>("setupKey")->isReadOnly());
    EXPECT_TRUE(Find<QLineEdit>("cleanKey")->isReadOnly());

    // Rows: setup above clean, each field followed by its pick button and
    // then the name; the buttons in a row below, Load, Save, Clean, OK.
    auto pos = [this](const char* name) {
        QWidget* w = window->findChild<QWidget*>(QString::fromLatin1(name));
        return w->mapTo(window.get(), QPoint(0, 0));
    };
    EXPECT_LT(pos("setupKey").y(), pos("cleanKey").y());
    EXPECT_LT(pos("setupKey").x(), pos("pickSetup").x());
    EXPECT_LT(pos("pickSetup").x(), pos("setupName").x());
    EXPECT_LT(pos("cleanKey").x(), pos("pickClean").x());
    EXPECT_LT(pos("cleanKey").y(), pos("load").y());
    EXPECT_LT(pos("load").x(), pos("save").x());
    EXPECT_LT(pos("save").x(), pos("saveAs").x());
    EXPECT_LT(pos("saveAs").x(), pos("clean").x());
    EXPECT_LT(pos("clean").x(), pos("ok").x());
    EXPECT_EQ(Find<QPushButton>("load")->text(), "Load");
    EXPECT_EQ(Find<QPushButton>("save")->text(), "Save");
    EXPECT_EQ(Find<QPushButton>("saveAs")->text(), "Save As...");
    EXPECT_EQ(Find<QPushButton>("clean")->text(), "Clean");
    EXPECT_EQ(Find<QPushButton>("ok")->text(), "OK");
    // The first "..." has the focus, so Return starts its pick, as on Windows.
    EXPECT_TRUE(Find<QPushButton>("pickSetup")->hasFocus());
    EXPECT_TRUE(Find<QPushButton>("pickSetup")->isDefault());
    EXPECT_EQ(Find<QPushButton>("pickSetup")->text(), "...");

    // Below them the list of macros, its buttons and the status line.
    EXPECT_LT(pos("ok").y(), pos("macroList").y());
    EXPECT_LT(pos("macroList").y(), pos("playOnce").y());
    for (const char* name : {"rename", "delete", "properties"})
        EXPECT_EQ(pos(name).y(), pos("playOnce").y()) << name;
    EXPECT_LT(pos("playOnce").y(), pos("status").y());

    // Tab visits the six buttons in the Windows dialog's order, then the list
    // (its buttons wait for a selection), then the switches.
    std::vector<QString> chain;
    QWidget* w = Find<QPushButton>("pickSetup");
    do {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled())
            chain.push_back(w->objectName());
        w = w->nextInFocusChain();
    } while (w != Find<QPushButton>("pickSetup"));
    EXPECT_EQ(chain, (std::vector<QString>{"pickSetup", "pickClean", "load", "save", "saveAs",
                                           "clean", "ok", "macroList", "hotkeysOn",
                                           "recordMoves"}));

    // Minimizable, neither maximizable nor resizable.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
}

struct PickCase {
    const char* button;
    KeyCode answer;
    const char* field;
    const char* nameLabel;
    const char* code;
    const char* name;
};

TEST_F(WindowTest, APickShowsThePromptAndTakesTheKeyThatCameUp) {
    const PickCase cases[] = {
        {"pickSetup", 113, "setupKey", "setupName", "113", "F2"},
        {"pickClean", 2, "cleanKey", "cleanName", "2", "Right button"},
        {"pickSetup", 65, "setupKey", "setupName", "65", "A"},
        {"pickClean", 145, "cleanKey", "cleanName", "145", "Scroll Lock"},
    };
    for (const PickCase& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Pick(c.button, c.answer), "Press any key ......");
        EXPECT_EQ(window->windowTitle(), "Loopdeck");
        EXPECT_EQ(Text(c.field), c.code);
        EXPECT_EQ(Name(c.nameLabel), c.name);
        EXPECT_TRUE(fake.TimerRunning(TIMER_IDLE));
        // Let the answer's input pass before the next pick.
        QTest::qWait(300);
    }
    EXPECT_EQ(window->Engine().SetupKey(), 65);
    EXPECT_EQ(window->Engine().CleanKey(), 145);
}

// Return presses the focused "..." as on Windows, and OK wherever no other
// button has the focus.
TEST_F(WindowTest, ReturnOnAFocusedPickButtonStartsItsPick) {
    const PickCase cases[] = {
        {"pickSetup", 113, "setupKey", "setupName", "113", "F2"},
        {"pickClean", 65, "cleanKey", "cleanName", "65", "A"},
    };
    for (const PickCase& c : cases) {
        SCOPED_TRACE(c.button);
        Find<QPushButton>(c.button)->setFocus();
        EXPECT_TRUE(Find<QPushButton>(c.button)->isDefault());
        EXPECT_FALSE(Find<QPushButton>("ok")->isDefault());
        QString captionDuring;
        fake.At(5, [this, &captionDuring, &c] {
            captionDuring = window->windowTitle();
            fake.Press(c.answer);
        });
        fake.At(10, [this, &c] { fake.Release(c.answer); });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(captionDuring, "Press any key ......");
        EXPECT_EQ(Text(c.field), c.code);
        EXPECT_TRUE(window->isVisible());
        QTest::qWait(300); // the answer's input passes
    }

    Find<QLineEdit>("setupKey")->setFocus();
    EXPECT_TRUE(Find<QPushButton>("ok")->isDefault());
    // The hotkeys picked are unsaved.
    EXPECT_TRUE(AnswerDuring(QMessageBox::Discard, [] {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                }).asked);
    EXPECT_TRUE(WaitFor([this] { return !window->isVisible(); }));
    EXPECT_EQ(window->result(), QDialog::Accepted);
}

TEST_F(WindowTest, TheKeyThatAnsweredAPickDoesNotReachTheWindow) {
    // The answer's keystroke waits in the queue while the capture polls; an
    // Esc delivered afterwards would end the program, a Space would start
    // another pick.
    fake.At(5, [this] {
        fake.Press(27);
        QCoreApplication::postEvent(
            window.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    });
    fake.At(10, [this] { fake.Release(27); });
    QTest::mouseClick(Find<QPushButton>("pickSetup"), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_TRUE(window->isVisible());
    // Esc cancelled the pick.
    EXPECT_EQ(Text("setupKey"), "144");
    EXPECT_EQ(Name("setupName"), "Num Lock");

    // Later input is the user's again.
    QTest::qWait(300);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(WaitFor([this] { return !window->isVisible(); }));
    EXPECT_EQ(window->result(), QDialog::Rejected);
}

TEST_F(WindowTest, InDefiningAndRecordingTheWindowActsOnNoKey) {
    // Right after start the first pick button has the focus: Enter or Esc
    // would end the program with every macro, Space would start a pick, F1
    // open the About box. The keys are the macro's; the window ignores them.
    auto typeAtTheWindow = [this] {
        QWidget* focus = QApplication::focusWidget() != nullptr ? QApplication::focusWidget()
                                                                : window.get();
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space, Qt::Key_Enter,
                            Qt::Key_F1, Qt::Key_Tab})
            QTest::keyClick(focus, key);
        QTest::keyClick(focus, Qt::Key_F4, Qt::AltModifier);
        QTest::qWait(20);
    };
    Find<QPushButton>("pickSetup")->setFocus();
    Combination({kNumLock});
    ASSERT_TRUE(window->Engine().IsDefining());
    typeAtTheWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Loopdeck");
    EXPECT_TRUE(window->Engine().IsDefining());

    Combination({kCtrl, kF1});
    ASSERT_TRUE(window->Engine().IsRecording());
    typeAtTheWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Loopdeck");
    EXPECT_TRUE(window->Engine().IsRecording());
    EXPECT_EQ(static_cast<QWidget*>(Find<QPushButton>("pickSetup")), QApplication::focusWidget());
    EXPECT_TRUE(QApplication::activeModalWidget() == nullptr) << "a box opened";

    // A click on Clean still works: the recording under way is unsaved
    // work, so it asks first. In Idle the keys act again.
    EXPECT_TRUE(AnswerDuring(QMessageBox::Discard, [this] {
                    QTest::mouseClick(Find<QPushButton>("clean"), Qt::LeftButton);
                }).asked);
    EXPECT_TRUE(window->Engine().IsIdle());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(WaitFor([this] { return !window->isVisible(); }));
}

TEST_F(WindowTest, SettingsAndTheirShortcutsAreDisabledInDefiningAndRecording) {
    auto settingsEnabled = [this] {
        return std::vector<bool>{
            Find<QLineEdit>("setupKey")->isEnabled(), Find<QLineEdit>("cleanKey")->isEnabled(),
            Find<QPushButton>("save")->isEnabled(), Find<QPushButton>("saveAs")->isEnabled(),
            Find<QPushButton>("load")->isEnabled()};
    };
    auto shortcutsEnabled = [this] {
        std::vector<bool> enabled;
        for (QShortcut* s : window->findChildren<QShortcut*>())
            enabled.push_back(s->isEnabled());
        return enabled;
    };
    auto alwaysEnabled = [this] {
        return Find<QPushButton>("pickSetup")->isEnabled() &&
               Find<QPushButton>("pickClean")->isEnabled() &&
               Find<QPushButton>("clean")->isEnabled() && Find<QPushButton>("ok")->isEnabled();
    };
    const std::vector<bool> on(5, true), off(5, false);

    EXPECT_EQ(settingsEnabled(), on);
    Combination({kNumLock});
    ASSERT_TRUE(window->Engine().IsDefining());
    EXPECT_EQ(settingsEnabled(), off);
    EXPECT_EQ(shortcutsEnabled(), (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(alwaysEnabled());

    // Ctrl+O and Ctrl+S do nothing while their buttons are disabled.
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(asked.empty());

    Combination({kCtrl, kF1});
    ASSERT_TRUE(window->Engine().IsRecording());
    EXPECT_EQ(settingsEnabled(), off);
    EXPECT_TRUE(alwaysEnabled());

    Combination({kNumLock});
    ASSERT_TRUE(window->Engine().IsIdle());
    EXPECT_EQ(settingsEnabled(), on);
    EXPECT_EQ(shortcutsEnabled(), (std::vector<bool>{true, true, true}));
    // The macro just recorded is unsaved: Load asks first.
    EXPECT_TRUE(AnswerDuring(QMessageBox::Discard, [this] {
                    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
                }).asked);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(asked, (std::vector<std::string>{"load", "save"}));

    // Clean in Defining comes back to Idle with the settings enabled, as the
    // Windows dialog does; the macro recorded above is thrown away unsaved.
    Combination({kNumLock});
    ASSERT_TRUE(window->Engine().IsDefining());
    EXPECT_TRUE(AnswerDuring(QMessageBox::Discard, [this] {
                    QTest::mouseClick(Find<QPushButton>("clean"), Qt::LeftButton);
                }).asked);
    EXPECT_TRUE(window->Engine().IsIdle());
    EXPECT_EQ(settingsEnabled(), on);
}

TEST_F(WindowTest, SaveAndLoadRoundTripThroughTheButtons) {
    LoadBytesInto(window->Engine(),
                  "*20\r\n**21\r\n***17,112\r\n65,1,10,20,30\r\n65,0,10,20,40\r\n");
    nextPath = dir.filePath("saved.ws");
    EXPECT_EQ(MessageBoxTextDuring(
                  [this] { QTest::mouseClick(Find<QPushButton>("save"), Qt::LeftButton); }),
              "");
    QFile saved(nextPath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(),
              QByteArray("*20\r\n**21\r\n***17,112\r\n65,1,10,20,30\r\n65,0,10,20,40\r\n"));

    QTest::mouseClick(Find<QPushButton>("clean"), Qt::LeftButton);
    EXPECT_TRUE(window->Engine().Macros().empty());
    EXPECT_EQ(MessageBoxTextDuring(
                  [this] { QTest::mouseClick(Find<QPushButton>("load"), Qt::LeftButton); }),
              "");
    EXPECT_EQ(Text("setupKey"), "20");
    EXPECT_EQ(Text("cleanKey"), "21");
    EXPECT_EQ(Name("setupName"), "Caps Lock");
    ASSERT_EQ(window->Engine().Macros().size(), 1u);
    EXPECT_EQ(window->Engine().Macros()[0]->m_events.size(), 2u);

    // A cancelled dialog changes nothing.
    nextPath.clear();
    QTest::mouseClick(Find<QPushButton>("load"), Qt::LeftButton);
    EXPECT_EQ(window->Engine().Macros().size(), 1u);

    // Save writes the current worksheet without a dialog; Save As... and
    // Ctrl+Shift+S ask, proposing it.
    ASSERT_TRUE(window->Engine().SetMacroName(0, "again"));
    asked.clear();
    QTest::mouseClick(Find<QPushButton>("save"), Qt::LeftButton);
    EXPECT_TRUE(asked.empty());
    saved.close();
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("name=again"));
    saved.close();
    QTest::mouseClick(Find<QPushButton>("saveAs"), Qt::LeftButton);
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(asked, (std::vector<std::string>{"save", "save"}));
    EXPECT_TRUE(lastProposed.endsWith("saved.ws")) << lastProposed.toStdString();
}

TEST_F(WindowTest, TheFileDialogsOfferWorksheetFiles) {
    // A window with its own file dialogs, not the fixture's stand-in.
    CLoopdeckWindow plain(fake);
    plain.show();
    // With a current worksheet, both start in its folder and Save proposes it.
    const QString current = WriteFile("current.ws", "*144\r\n**145\r\n");
    plain.LoadWorksheetFromOutside(current);
    struct Seen {
        QStringList filters;
        QString suffix;
        QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
        QString folder;
        QStringList selected;
    };
    for (const char* button : {"load", "saveAs"}) {
        SCOPED_TRACE(button);
        Seen seen;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                seen = {dialog->nameFilters(), dialog->defaultSuffix(), dialog->acceptMode(),
                        dialog->directory().absolutePath(), dialog->selectedFiles()};
                dialog->reject();
            }
        });
        poll.start();
        QTest::mouseClick(plain.findChild<QPushButton*>(button), Qt::LeftButton);
        EXPECT_EQ(seen.filters, QStringList{"Worksheet files (*.ws)"});
        EXPECT_EQ(seen.suffix, "ws");
        EXPECT_EQ(seen.mode, std::string(button) == "saveAs" ? QFileDialog::AcceptSave
                                                             : QFileDialog::AcceptOpen);
        EXPECT_EQ(seen.folder, QDir(dir.path()).absolutePath());
        if (std::string(button) == "saveAs") {
            EXPECT_EQ(seen.selected, QStringList{current});
        }
    }
    // Cancelled: nothing else loaded, nothing shown.
    EXPECT_EQ(plain.findChild<QLabel*>("worksheet")->text(), "Worksheet: current.ws");
}

struct FileErrorCase {
    const char* name;
    const char* button;
    const char* path; // inside the test's folder
    const char* heading;
};

TEST_F(WindowTest, AFailedSaveOrLoadShowsTheFileAndTheReason) {
    QDir(dir.path()).mkdir("folder");
    const FileErrorCase cases[] = {
        {"save into a missing folder", "save", "missing/out.ws", "could not be saved"},
        {"load a missing file", "load", "missing.ws", "could not be loaded"},
        {"load a folder", "load", "folder", "could not be loaded"},
        {"load a picture", "load", "picture.ws",
         "is not a Loopdeck worksheet (line 1: event line before any macro). Your macros have "
         "not changed."},
    };
    WriteFile("picture.ws", "\x89PNG\r\n\x1a\n");
    LoadBytesInto(window->Engine(), "*20\r\n**21\r\n***17\r\n");
    window->UpdateData();
    for (const FileErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        nextPath = dir.filePath(c.path);
        const QString text = MessageBoxTextDuring(
            [&] { QTest::mouseClick(Find<QPushButton>(c.button), Qt::LeftButton); });
        EXPECT_TRUE(text.contains(c.heading)) << text.toStdString();
        EXPECT_TRUE(text.contains(nextPath)) << text.toStdString();
        // The reason follows the name.
        EXPECT_GT(text.size(), text.indexOf(nextPath) + nextPath.size() + 2);
        // A file that cannot be opened changes nothing.
        EXPECT_EQ(window->Engine().Macros().size(), 1u);
        EXPECT_EQ(Text("setupKey"), "20");
    }
}

TEST_F(WindowTest, AWorksheetFromTheCommandLineOrASecondStartLoadsAsLoadDoes) {
    const QString path = WriteFile("start.ws", "*113\r\n**114\r\n***17,112\r\n65,1,0,0,5\r\n");
    EXPECT_EQ(MessageBoxTextDuring([&] { window->LoadWorksheetFromOutside(path); }), "");
    EXPECT_EQ(Text("setupKey"), "113");
    EXPECT_EQ(Name("cleanName"), "F3");
    EXPECT_EQ(window->Engine().Macros().size(), 1u);

    // From outside, while a macro is being defined, the file waits for no
    // one: it is refused with the error box, as the disabled Load button
    // would refuse it.
    Combination({113});
    ASSERT_TRUE(window->Engine().IsDefining());
    const QString other = WriteFile("other.ws", "*100\r\n**101\r\n");
    const QString text = MessageBoxTextDuring([&] { window->LoadWorksheetFromOutside(other); });
    EXPECT_TRUE(text.contains(other)) << text.toStdString();
    EXPECT_TRUE(window->Engine().IsDefining());
    EXPECT_EQ(Text("setupKey"), "113");
}

TEST_F(WindowTest, TheContextMenuOpensTheAboutBoxAndF1DoesNot) {
    QAction* about = window->findChild<QAction*>("about");
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->text(), "&About Loopdeck...");
    EXPECT_TRUE(about->shortcut().isEmpty());
    EXPECT_TRUE(window->actions().contains(about));
    EXPECT_EQ(window->contextMenuPolicy(), Qt::ActionsContextMenu);

    QStringList texts;
    QString title;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<CAboutDialog*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            for (const char* name : {"version", "notice", "credit"})
                texts << box->findChild<QLabel*>(name)->text();
            QTest::keyClick(box, Qt::Key_Escape);
        }
    });
    poll.start();
    QTest::keyClick(window.get(), Qt::Key_F1);
    QTest::qWait(50);
    EXPECT_EQ(title, "");
    about->trigger();
    EXPECT_EQ(title, "About Loopdeck");
    EXPECT_EQ(texts, (QStringList{"Loopdeck Version " LOOPDECK_VERSION,
                                  "Records keys and clicks into macros and plays them back.",
                                  "Written by the Loopdeck developers, 2026."}));
    EXPECT_TRUE(window->isVisible());
}

struct CloseCase {
    const char* name;
    std::function<void(CLoopdeckWindow&)> close;
    QMessageBox::StandardButton answer;
    bool savePathGiven;
    bool closed;
    bool saved;
};

TEST_F(WindowTest, ClosingWithUnsavedMacrosAsksAndDoesWhatTheAnswerSays) {
    auto closeButton = [](CLoopdeckWindow& w) { w.close(); };
    auto esc = [](CLoopdeckWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); };
    auto ok = [](CLoopdeckWindow& w) {
        QTest::mouseClick(w.findChild<QPushButton*>("ok"), Qt::LeftButton);
    };
    const CloseCase cases[] = {
        {"Cancel keeps the window", closeButton, QMessageBox::Cancel, false, false, false},
        {"a cancelled Save keeps it", ok, QMessageBox::Save, false, false, false},
        {"Don't Save closes", esc, QMessageBox::Discard, false, true, false},
        {"Save closes once saved", closeButton, QMessageBox::Save, true, true, true},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::qWait(300); // the last pick's input passes
        Pick("pickSetup", 113 + static_cast<KeyCode>(&c - cases));
        QTest::qWait(300);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".ws");
        nextPath = c.savePathGiven ? path : QString();

        const Question question = AnswerDuring(c.answer, [&] { c.close(*window); });
        EXPECT_TRUE(question.asked);
        EXPECT_EQ(question.text, "Save changes to your macros before closing Loopdeck?");
        EXPECT_EQ(question.detail,
                  "The macros or hotkeys changed since they were last saved or loaded.");
        EXPECT_EQ(question.discardText, "Don't Save");
        EXPECT_EQ(!window->isVisible(), c.closed);
        EXPECT_EQ(QFile::exists(path), c.saved);
        if (!c.closed) {
            EXPECT_TRUE(fake.TimerRunning(TIMER_IDLE));
            continue;
        }
        window->Start();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Saved, nothing is asked.
    EXPECT_FALSE(AnswerDuring(QMessageBox::Cancel, [&] { window->close(); }).asked);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(WindowTest, TheWorksheetLineShowsTheFileAndUnsavedChangesUnderTheSameCaption) {
    auto line = [this] { return Name("worksheet"); };
    EXPECT_EQ(line(), "No worksheet");

    Pick("pickSetup", 113);
    EXPECT_EQ(line(), "No worksheet (unsaved changes)");
    QTest::qWait(300); // the pick's answer passes

    nextPath = dir.filePath("kept.ws");
    QTest::mouseClick(Find<QPushButton>("save"), Qt::LeftButton);
    EXPECT_EQ(line(), "Worksheet: kept.ws");
    // Save As... proposes the same file.
    QTest::mouseClick(Find<QPushButton>("saveAs"), Qt::LeftButton);
    EXPECT_EQ(lastProposed, dir.filePath("kept.ws"));

    // A picture loaded over the macros keeps them, and says which file it was.
    LoadBytesInto(window->Engine(), "*113\r\n**145\r\n***17,112\r\n65,1,0,0,5\r\n");
    nextPath = WriteFile("picture.ws", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    const QString error = MessageBoxTextDuring(
        [this] { QTest::mouseClick(Find<QPushButton>("load"), Qt::LeftButton); });
    EXPECT_TRUE(error.contains(nextPath)) << error.toStdString();
    EXPECT_EQ(window->Engine().Macros().size(), 1u);
    EXPECT_EQ(line(), "Worksheet: kept.ws");

    QTest::mouseClick(Find<QPushButton>("clean"), Qt::LeftButton); // unchanged: no question
    EXPECT_EQ(line(), "No worksheet");

    // A recording stored by the engine's tick (F2 is the setup key now).
    for (std::initializer_list<KeyCode> combination :
         {std::initializer_list<KeyCode>{113}, {kCtrl, kF1}, {65}, {113}})
        Combination(combination);
    ASSERT_EQ(window->Engine().Macros().size(), 1u);
    EXPECT_EQ(line(), "No worksheet (unsaved changes)");

    // A long name is shortened; the window keeps its size.
    const int width = window->width();
    nextPath = dir.filePath(QString(150, QLatin1Char('x')) + ".ws");
    QTest::mouseClick(Find<QPushButton>("save"), Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_EQ(window->width(), width);
    EXPECT_TRUE(line().startsWith("Worksheet: xx")) << line().toStdString();
    EXPECT_TRUE(line().endsWith("xx.ws")) << line().toStdString();
    EXPECT_TRUE(line().contains(QChar(0x2026))) << line().toStdString();
    EXPECT_EQ(Find<QLabel>("worksheet")->toolTip(), nextPath);
    EXPECT_EQ(window->windowTitle(), "Loopdeck");
}

struct RefusedPickCase {
    const char* name;
    const char* button;
    KeyCode answer;
    const char* boxSays; // empty: no box
    bool escAfter = false; // the answer is none: Esc follows it
};

TEST_F(WindowTest, APickThatWouldLeaveTheProgramUnusableOrEscKeepsTheHotkey) {
    const RefusedPickCase cases[] = {
        {"Esc cancels", "pickSetup", 27, ""},
        {"the clean key as setup key", "pickSetup", 145, "same key"},
        // A click of the left button is no answer: the pick waits on, with
        // no box, until Esc cancels it.
        {"a left click, then Esc", "pickClean", 1, "", true},
    };
    for (const RefusedPickCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::qWait(300);
        if (c.escAfter) {
            fake.At(20, [this] { fake.Press(27); });
            fake.At(25, [this] { fake.Release(27); });
        }
        const QString box = MessageBoxTextDuring([&] { Pick(c.button, c.answer); });
        if (*c.boxSays == '\0')
            EXPECT_EQ(box, "");
        else
            EXPECT_TRUE(box.contains(c.boxSays)) << box.toStdString();
        EXPECT_EQ(Text("setupKey"), "144");
        EXPECT_EQ(Text("cleanKey"), "145");
        EXPECT_EQ(Name("worksheet"), "No worksheet");
        EXPECT_TRUE(fake.TimerRunning(TIMER_IDLE));
        EXPECT_TRUE(window->isVisible());
    }
    // The prompt's help says so.
    EXPECT_TRUE(Find<QPushButton>("pickSetup")->toolTip().contains("Esc cancels"));
}

// The file dialog holds the engine still: the setup key pressed there (the
// first key of a file name, say) starts nothing, and the keys act again
// once the Load is over.
TEST_F(WindowTest, TheSetupKeyUnderTheLoadDialogStartsNothing) {
    duringFileDialog = [this] {
        Combination({kNumLock});
        EXPECT_TRUE(window->Engine().IsIdle());
        EXPECT_TRUE(window->Engine().IsHeld());
    };
    nextPath = WriteFile("defined.ws", "*144\r\n**145\r\n***17,112\r\n65,1,0,0,5\r\n");
    QTest::mouseClick(Find<QPushButton>("load"), Qt::LeftButton);
    EXPECT_TRUE(window->Engine().IsIdle());
    EXPECT_FALSE(window->Engine().IsHeld());
    for (const char* name : {"load", "save"})
        EXPECT_TRUE(Find<QPushButton>(name)->isEnabled()) << name;
    for (const char* name : {"setupKey", "cleanKey"})
        EXPECT_TRUE(Find<QLineEdit>(name)->isEnabled()) << name;
    EXPECT_EQ(Name("worksheet"), "Worksheet: defined.ws");
    Combination({kNumLock});
    EXPECT_TRUE(window->Engine().IsDefining());
}

// "Record mouse movement": on by default, greyed out with the settings
// while a macro is defined or recorded, remembered in the settings file and
// shown from it at the next start.
TEST_F(WindowTest, RecordMouseMovementIsASettingRememberedBetweenStarts) {
    auto* box = Find<QCheckBox>("recordMoves");
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(window->Engine().RecordsMoves());
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(window->Document().CurrentSettings().recordMoves);
    EXPECT_FALSE(window->Engine().RecordsMoves());
    Combination({kNumLock});
    ASSERT_TRUE(window->Engine().IsDefining());
    EXPECT_FALSE(box->isEnabled());
    Combination({kNumLock});
    ASSERT_TRUE(window->Engine().IsIdle());
    EXPECT_TRUE(box->isEnabled());
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(window->Engine().RecordsMoves());

    // Off in the settings file of an earlier run; switched on, the file
    // holds the defaults again.
    QDir(dir.path()).mkpath("config/loopdeck");
    const QString settings =
        WriteFile("config/loopdeck/last-worksheet", "\nrecord-moves=0\n");
    CLoopdeckWindow fresh(fake);
    fresh.Document().RememberIn(QFile::encodeName(settings).toStdString());
    fresh.Start();
    auto* freshBox = fresh.findChild<QCheckBox*>("recordMoves");
    ASSERT_NE(freshBox, nullptr);
    EXPECT_FALSE(freshBox->isChecked());
    EXPECT_FALSE(fresh.Engine().RecordsMoves());
    fresh.show();
    QTest::mouseClick(freshBox, Qt::LeftButton);
    EXPECT_TRUE(freshBox->isChecked());
    EXPECT_TRUE(ReadSettingsFile(QFile::encodeName(settings).toStdString()).recordMoves);
}

struct StartCase {
    const char* name;
    const char* remembered; // in the test's folder; empty: no settings file
    const char* commandLine;
    const char* line;
    const char* note; // empty: none shown
};

TEST_F(WindowTest, AtStartTheCommandLineOrTheRememberedWorksheetLoadsAndAMissingOneIsANote) {
    WriteFile("last.ws", "*113\r\n**145\r\n");
    WriteFile("named.ws", "*114\r\n**145\r\n");
    const StartCase cases[] = {
        {"remembered", "last.ws", "", "Worksheet: last.ws", ""},
        {"the command line wins", "last.ws", "named.ws", "Worksheet: named.ws", ""},
        {"remembered but not there", "gone.ws", "", "No worksheet", "was not found"},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        CLoopdeckWindow fresh(fake);
        const QString settings = dir.filePath("config/loopdeck/last-worksheet");
        QDir(dir.path()).mkpath("config/loopdeck");
        WriteFile("config/loopdeck/last-worksheet", dir.filePath(c.remembered).toUtf8() + "\n");
        fresh.Document().RememberIn(QFile::encodeName(settings).toStdString());
        fresh.show();
        const QString commandLine = *c.commandLine ? dir.filePath(c.commandLine) : QString();
        EXPECT_EQ(MessageBoxTextDuring([&] { fresh.LoadAtStart(commandLine); }), "");
        EXPECT_EQ(fresh.findChild<QLabel*>("worksheet")->text(), c.line);
        const QLabel* note = fresh.findChild<QLabel*>("note");
        if (*c.note == '\0') {
            EXPECT_TRUE(note->isHidden());
        } else {
            EXPECT_FALSE(note->isHidden());
            EXPECT_TRUE(note->text().contains(c.note)) << note->text().toStdString();
            // Kept for the next start: the drive may come back.
            EXPECT_EQ(fresh.Document().RememberedWorksheet(),
                      QFile::encodeName(dir.filePath(c.remembered)).toStdString());
        }
    }
}

struct RecoveryStartCase {
    const char* name;
    const char* answer; // "Restore", "Discard", or "Esc"
    const char* line;
    bool restored;
};

// Before the remembered worksheet loads, the window asks about the work an
// earlier run left; the answer decides whether it comes back as unsaved work
// of the worksheet it belonged to.
TEST_F(WindowTest, AtStartARecoveryWorksheetIsOfferedBeforeAnythingElse) {
    const RecoveryStartCase cases[] = {
        {"Restore", "Restore", "Worksheet: last.ws (unsaved changes)", true},
        {"Esc loses nothing", "Esc", "Worksheet: last.ws (unsaved changes)", true},
        {"Discard", "Discard", "Worksheet: last.ws", false},
    };
    const QString last = WriteFile("last.ws", "*144\r\n**145\r\n");
    QDir(dir.path()).mkpath("config/loopdeck");
    const QString settings = dir.filePath("config/loopdeck/last-worksheet");
    const QString recovery = dir.filePath("config/loopdeck/recovery.ws");
    for (const RecoveryStartCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("config/loopdeck/last-worksheet", last.toUtf8() + "\n");
        WriteFile("config/loopdeck/recovery.ws",
                  "// Loopdeck's unsaved macros, of the worksheet " + last.toUtf8() +
                      "\r\n*144\r\n**145\r\n***17,113\r\n66,1,0,0,10\r\n66,0,0,0,10\r\n");
        CLoopdeckWindow fresh(fake);
        fresh.Document().RememberIn(QFile::encodeName(settings).toStdString());
        fresh.show();
        QString question, buttons;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !question.isEmpty())
                return;
            question = box->text();
            for (QAbstractButton* button : box->buttons())
                buttons += button->text() + QLatin1Char(' ');
            if (std::string(c.answer) == "Esc")
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->button(std::string(c.answer) == "Restore" ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        poll.start();
        fresh.LoadAtStart({});
        poll.stop();
        EXPECT_EQ(question, "Loopdeck ended with unsaved macros. Restore them?");
        EXPECT_TRUE(buttons.contains("Restore") && buttons.contains("Discard")) << buttons.toStdString();
        EXPECT_EQ(fresh.findChild<QLabel*>("worksheet")->text(), c.line);
        EXPECT_EQ(fresh.Engine().Macros().size(), c.restored ? 1u : 0u);
        EXPECT_EQ(QFile::exists(recovery), c.restored);
    }
}

struct UserSessionCase {
    const char* name;
    bool changed;
    bool allowsInteraction;
    QMessageBox::StandardButton answer;
    bool asked;
    bool mayEnd;
};

TEST_F(WindowTest, TheEndOfTheUsersSessionAsksOnlyWhenChangedAndAllowed) {
    const UserSessionCase cases[] = {
        {"unchanged", false, true, QMessageBox::Cancel, false, true},
        {"no interaction allowed", true, false, QMessageBox::Cancel, false, true},
        {"Cancel", true, true, QMessageBox::Cancel, true, false},
        {"Don't Save", true, true, QMessageBox::Discard, true, true},
    };
    for (const UserSessionCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.changed) {
            QTest::qWait(300);
            Pick("pickSetup", window->Engine().SetupKey() == 113 ? 114 : 113);
            QTest::qWait(300);
        }
        bool mayEnd = false;
        const Question question = AnswerDuring(c.answer, [&] {
            mayEnd = window->MayEndUserSession([&] { return c.allowsInteraction; });
        });
        EXPECT_EQ(question.asked, c.asked);
        EXPECT_EQ(mayEnd, c.mayEnd);
        EXPECT_TRUE(window->isVisible()); // the session manager ends the program
    }
    // It does so by closing the window, which asks no second time.
    EXPECT_FALSE(AnswerDuring(QMessageBox::Cancel, [&] { window->close(); }).asked);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(WindowTest, ATerminationSignalDuringTheQuestionEndsTheWindowSavingNothing) {
    Pick("pickSetup", 113);
    QTest::qWait(300);
    nextPath = dir.filePath("never.ws");
    bool questionShown = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr && !questionShown) {
            questionShown = true;
            window->done(QDialog::Rejected); // as the signal's handler does
        }
    });
    poll.start();
    window->close();
    EXPECT_TRUE(questionShown);
    EXPECT_TRUE(WaitFor([this] { return !window->isVisible(); }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(QFile::exists(nextPath));
    EXPECT_TRUE(fake.RunningTimers().empty());
}

// A macro whose first event holds Shift down, playing.
void StartPlayingShift(FakePlatform& fake, CLoopdeckWindow& window) {
    LoadBytesInto(window.Engine(),
                  "*144\r\n**145\r\n***17,112\r\n16,1,0,0,1000\r\n16,0,0,0,10\r\n");
    for (KeyCode code : {kCtrl, kF1})
        fake.Press(code);
    fake.Advance(510);
    for (KeyCode code : {kCtrl, kF1})
        fake.Release(code);
    fake.Advance(560);
    ASSERT_TRUE(window.Engine().IsPlaying());
    ASSERT_EQ(fake.SynthesisedDown(), std::vector<KeyCode>{kShift});
}

struct EndCase {
    const char* name;
    std::function<void(CLoopdeckWindow&)> end;
    int result;
};

TEST_F(WindowTest, OkEscAndTheCloseButtonEndThePlaybackAndReleaseItsKeys) {
    const EndCase cases[] = {
        {"OK",
         [](CLoopdeckWindow& w) {
             QTest::mouseClick(w.findChild<QPushButton*>("ok"), Qt::LeftButton);
         },
         QDialog::Accepted},
        {"Esc", [](CLoopdeckWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }, QDialog::Rejected},
        {"close button", [](CLoopdeckWindow& w) { w.close(); }, QDialog::Rejected},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartPlayingShift(fake, *window);
        c.end(*window);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->result(), c.result);
        EXPECT_TRUE(fake.SynthesisedDown().empty());
        EXPECT_TRUE(fake.RunningTimers().empty());
        EXPECT_FALSE(window->Engine().IsPlaying());
        window->Start();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
}

// The engine's waits on the event loop: the window's pause runs between the
// fake's polls, as X11Services runs it between the real ones.
class WindowWaitTest : public WindowTest {
protected:
    WindowWaitTest() {
        fake.SetPauseHook([this] { window->WaitBetweenPolls(); });
    }
    // Runs `during` on the event loop `afterMs` into the wait that `begin`
    // starts while A is held, then lets A up unless the wait has ended.
    void DuringWait(const std::function<void()>& begin, int afterMs,
                    const std::function<void()>& during) {
        fake.Press(65);
        QTimer::singleShot(afterMs, window.get(), [this, during] {
            during();
            fake.Release(65);
        });
        begin();
    }
};

struct WaitCase {
    const char* name;
    std::function<void(CLoopdeckWindow&)> begin;
};

TEST_F(WindowWaitTest, TheCloseButtonEndsEveryWaitAndTheWindowSaysWhatItWaitsFor) {
    const WaitCase cases[] = {
        {"start", [](CLoopdeckWindow& w) { w.Start(); }},
        {"Clean",
         [](CLoopdeckWindow& w) {
             QTest::mouseClick(w.findChild<QPushButton*>("clean"), Qt::LeftButton);
         }},
        {"pick",
         [](CLoopdeckWindow& w) {
             QTest::mouseClick(w.findChild<QPushButton*>("pickSetup"), Qt::LeftButton);
         }},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.name);
        QString caption;
        bool visibleDuring = false;
        DuringWait([&] { c.begin(*window); }, 400, [&] {
            caption = window->windowTitle();
            visibleDuring = window->isVisible();
            window->close();
        });
        EXPECT_TRUE(visibleDuring);
        EXPECT_EQ(caption, "Waiting for every key to come up ......");
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->result(), QDialog::Rejected);
        EXPECT_TRUE(fake.RunningTimers().empty());
        EXPECT_FALSE(fake.HangDetected());

        window->Start();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        EXPECT_EQ(window->windowTitle(), "Loopdeck");
    }
}

TEST_F(WindowWaitTest, WhatComesDuringAWaitWaitsForItsEndOrIsDropped) {
    // A worksheet handed over by a second start loads once the wait is over,
    // the lock of the session reaches the engine then too, and the input of
    // that time reaches no button.
    const QString path = WriteFile("handed.ws", "*144\r\n**145\r\n***17,112\r\n65,1,0,0,10\r\n");
    std::size_t macrosDuring = 99;
    bool lockedDuring = true;
    DuringWait([this] { QTest::mouseClick(Find<QPushButton>("clean"), Qt::LeftButton); }, 50,
               [&] {
                   window->LoadWorksheetFromOutside(path);
                   window->SetSessionLocked(true);
                   QTest::keyClick(window.get(), Qt::Key_Escape);
                   macrosDuring = window->Engine().Macros().size();
                   lockedDuring = window->Engine().IsSessionLocked();
               });
    EXPECT_EQ(macrosDuring, 0u);
    EXPECT_FALSE(lockedDuring);
    EXPECT_TRUE(WaitFor([this] { return window->Engine().Macros().size() == 1; }));
    EXPECT_TRUE(window->Engine().IsSessionLocked());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(fake.TimerRunning(TIMER_IDLE));
    EXPECT_EQ(window->windowTitle(), "Loopdeck");
}

TEST_F(WindowWaitTest, AnAbandonedWaitLeavesTheWindowUpForTheProgramsEnd) {
    // The display is gone: the pick's capture ends, and the window waits for
    // the program to go without polling any more.
    const auto pausesBefore = fake.Pauses();
    QTimer::singleShot(50, window.get(), [this] { window->AbandonWaits(); });
    QTest::mouseClick(Find<QPushButton>("pickSetup"), Qt::LeftButton);
    const auto pausesAfter = fake.Pauses();
    EXPECT_GT(pausesAfter, pausesBefore);
    EXPECT_EQ(window->windowTitle(), "Loopdeck");
    EXPECT_FALSE(fake.HangDetected());
    EXPECT_EQ(window->Engine().SetupKey(), kNumLock);
}

// --- the list of macros ------------------------------------------------------

// Three macros: Ctrl+F1 types A (named, three cycles at 150%), Shift+F2 has
// no events, F3 holds H down for five seconds.
constexpr const char* kThreeMacros =
    "*144\r\n**145\r\n"
    "***17,112;name=Fill the form;repeat=3;speed=150\r\n65,1,0,0,120\r\n65,0,0,0,80\r\n"
    "***16,113\r\n"
    "***114;name=Greeting;repeat=1\r\n72,1,0,0,5000\r\n72,0,0,0,10\r\n";

using Answer = std::function<void(QWidget*)>;

// Runs `action`, answering the modal dialogs it opens, one answer each in
// order; returns how many were answered.
std::size_t AnswerModals(std::vector<Answer> answers, const std::function<void()>& action) {
    std::size_t next = 0;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal->property("answered").toBool() || next >= answers.size())
            return;
        modal->setProperty("answered", true);
        answers[next++](modal);
    });
    poll.start();
    action();
    return next;
}

Answer TypeName(const QString& text) {
    return [text](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->setTextValue(text);
        dialog->accept();
    };
}

// The rename dialog, which must offer `shown`, cancelled.
Answer CancelName(const QString& shown) {
    return [shown](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->textValue(), shown);
        dialog->reject();
    };
}

// A message box answered with `button`, its text kept in `text`.
Answer Box(QMessageBox::StandardButton button, QString* text) {
    return [button, text](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        if (text != nullptr)
            *text = box->text();
        ASSERT_NE(box->button(button), nullptr);
        box->button(button)->click();
    };
}

// The properties dialog, its values kept in `shown` ("until stopped 150%"),
// set to `repeat` and `speed` and accepted; cancelled when `ok` is false.
Answer Properties(int repeat, int speed, bool ok, QString* shown) {
    return [=](QWidget* modal) {
        auto* repeatBox = modal->findChild<QSpinBox*>("repeat");
        auto* speedBox = modal->findChild<QSpinBox*>("speed");
        ASSERT_NE(repeatBox, nullptr);
        ASSERT_NE(speedBox, nullptr);
        if (shown != nullptr)
            *shown = repeatBox->text() + " " + speedBox->text();
        repeatBox->setValue(repeat);
        speedBox->setValue(speed);
        auto* dialog = qobject_cast<QDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        if (ok)
            dialog->accept();
        else
            dialog->reject();
    };
}

class MacroListWindowTest : public WindowTest {
protected:
    MacroListWindowTest() { Reload(); }

    // The three macros again, loaded as a worksheet: nothing unsaved.
    void Reload() {
        const QString path = WriteFile("three.ws", kThreeMacros);
        AnswerDuring(QMessageBox::Discard, [&] { window->LoadWorksheetFromOutside(path); });
        window->RefreshList();
        ASSERT_EQ(Rows().size(), 3u);
        ASSERT_FALSE(window->Document().IsChanged());
    }

    QTreeWidget* List() { return Find<QTreeWidget>("macroList"); }
    std::vector<QStringList> Rows() {
        std::vector<QStringList> rows;
        for (int i = 0; i < List()->topLevelItemCount(); ++i) {
            QStringList texts;
            for (int column = 0; column < List()->columnCount(); ++column)
                texts << List()->topLevelItem(i)->text(column);
            rows.push_back(texts);
        }
        return rows;
    }
    QStringList Triggers() {
        QStringList triggers;
        for (const QStringList& row : Rows())
            triggers << row[0];
        return triggers;
    }
    // Clicks the row as a user would.
    void SelectRow(int row) {
        QTreeWidgetItem* item = List()->topLevelItem(row);
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {},
                          List()->visualItemRect(item).center());
        ASSERT_EQ(List()->currentItem(), item);
    }
    QString SelectedTrigger() {
        const QList<QTreeWidgetItem*> selected = List()->selectedItems();
        return selected.isEmpty() ? QString() : selected.first()->text(0);
    }
    // Play once, Rename, Delete, Properties.
    std::vector<bool> ButtonsEnabled() {
        std::vector<bool> enabled;
        for (const char* name : {"playOnce", "rename", "delete", "properties"})
            enabled.push_back(Find<QPushButton>(name)->isEnabled());
        return enabled;
    }
    QString Status() { return Name("status"); }
    // The status line as the refresh timer shows it, without a nudge.
    bool StatusBecomes(const QString& text) {
        return WaitFor([&] { return Status() == text; });
    }
    const CMacro& MacroOn(KeyCode key) {
        for (const auto& macro : window->Engine().Macros()) {
            if (macro->m_keys[0] == key || macro->m_keys[1] == key)
                return *macro;
        }
        ADD_FAILURE() << "no macro on " << key;
        return *window->Engine().Macros().front();
    }
    void Click(const char* button) { QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton); }
};

TEST_F(MacroListWindowTest, ShowsOneRowPerMacroInLookupOrderUnderItsColumnTitles) {
    QStringList titles;
    for (int column = 0; column < List()->columnCount(); ++column)
        titles << List()->headerItem()->text(column);
    EXPECT_EQ(titles,
              (QStringList{"Trigger", "Name", "Events", "Length", "Plays", "Speed", "State"}));
    EXPECT_EQ(Rows(), (std::vector<QStringList>{
                          {"Ctrl+F1", "Fill the form", "2", "0.1 s", "3 times", "150%", ""},
                          {"Shift+F2", "", "0", "0.0 s", "until stopped", "100%", ""},
                          {"F3", "Greeting", "2", "5.0 s", "once", "100%", ""},
                      }));
    // Nothing selected, nothing to act on.
    EXPECT_TRUE(List()->isEnabled());
    EXPECT_EQ(ButtonsEnabled(), std::vector<bool>(4, false));
    // A macro without events cannot play once; the others can.
    SelectRow(1);
    EXPECT_EQ(ButtonsEnabled(), (std::vector<bool>{false, true, true, true}));
    SelectRow(0);
    EXPECT_EQ(ButtonsEnabled(), (std::vector<bool>{true, true, true, true}));
    // The window keeps its size whatever the list holds.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    const QSize size = window->size();
    QTest::mouseClick(Find<QPushButton>("clean"), Qt::LeftButton);
    window->RefreshList();
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(window->size(), size);
}

struct ModeStep {
    const char* name;
    std::function<void()> act;
    const char* status;
    bool listEnabled;
    std::vector<bool> buttons; // Play once, Rename, Delete, Properties
    const char* lastRow;       // the last row's trigger and state
};

TEST_F(MacroListWindowTest, TheStatusLineSaysWhatLoopdeckDoesAndTheListFollowsTheMode) {
    SelectRow(0); // Ctrl+F1
    auto lastRow = [this] {
        const QStringList row = Rows().back();
        return row[0] + " " + row[6];
    };
    const std::vector<bool> all(4, true), none(4, false);
    const ModeStep steps[] = {
        {"Idle", [] {}, "Press Num Lock, then the keys for a new trigger, to record a macro", true,
         all, "F3 "},
        {"Defining", [this] { Combination({kNumLock}); },
         "Press the trigger keys for the new macro, or Num Lock or Scroll Lock to cancel", false,
         none, "F3 "},
        {"Recording", [this] { Combination({kF4}); },
         "Recording F4: 0 events so far. Press Num Lock to end the recording, Scroll Lock to "
         "discard it",
         false, none, "F4 recording"},
        {"Recording counts the events", [this] { Combination({65}); },
         "Recording F4: 2 events so far. Press Num Lock to end the recording, Scroll Lock to "
         "discard it",
         false, none, "F4 recording"},
        // How to play the new macro, for a few seconds.
        {"Idle again", [this] { Combination({kNumLock}); }, "Press F4 to play it", true, all,
         "F4 "},
        {"Idle a few seconds later", [this] { fake.Advance(kPlayHintMs); },
         "Press Num Lock, then the keys for a new trigger, to record a macro", true, all, "F4 "},
        // While F3 plays, no other macro plays once; the others can change.
        {"Playing",
         [this] { Combination({kF3}); },
         "Playing F3 (Greeting). Hold F3 down, or press Scroll Lock, to stop it",
         true,
         {false, true, true, true},
         "F3 playing"},
    };
    for (const ModeStep& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_TRUE(StatusBecomes(step.status)) << Status().toStdString();
        EXPECT_EQ(List()->isEnabled(), step.listEnabled);
        EXPECT_EQ(ButtonsEnabled(), step.buttons);
        EXPECT_EQ(lastRow(), step.lastRow);
        EXPECT_EQ(SelectedTrigger(), "Ctrl+F1");
    }
    // The playing macro's row is locked.
    SelectRow(static_cast<int>(Rows().size()) - 1);
    EXPECT_EQ(ButtonsEnabled(), none);
}

TEST_F(MacroListWindowTest, TheSelectionFollowsItsMacroWhenAPlayMovesItToTheEnd) {
    SelectRow(0);
    Combination({kCtrl, kF1});
    fake.Advance(2000); // three cycles of 0.13 s
    ASSERT_TRUE(window->Engine().IsIdle());
    window->RefreshList();
    EXPECT_EQ(Triggers(), (QStringList{"Shift+F2", "F3", "Ctrl+F1"}));
    EXPECT_EQ(SelectedTrigger(), "Ctrl+F1");
    EXPECT_EQ(List()->currentItem(), List()->topLevelItem(2));
}

struct RenameCase {
    const char* name;
    std::vector<Answer> answers;
    const char* macroName;
    bool changed;
};

TEST_F(MacroListWindowTest, RenameTakesTheTrimmedNameAndAsksAgainForOneThatCannotBe) {
    QString refusal;
    const RenameCase cases[] = {
        {"blanks at the ends dropped", {TypeName("  Log in  ")}, "Log in", true},
        {"an empty name removes it", {TypeName("")}, "", true},
        {"Cancel keeps it", {CancelName("Fill the form")}, "Fill the form", false},
        {"a semicolon refused, the dialog again with the text typed",
         {TypeName("a;b"), Box(QMessageBox::Ok, &refusal), CancelName("a;b")}, "Fill the form",
         false},
        {"a tab refused",
         {TypeName("a\tb"), Box(QMessageBox::Ok, &refusal), TypeName("ab")}, "ab", true},
    };
    for (const RenameCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reload();
        SelectRow(0);
        refusal.clear();
        EXPECT_EQ(AnswerModals(c.answers, [this] { Click("rename"); }), c.answers.size());
        EXPECT_EQ(MacroOn(kF1).m_name, c.macroName);
        EXPECT_EQ(Rows()[0][1], c.macroName);
        EXPECT_EQ(window->Document().IsChanged(), c.changed);
        EXPECT_EQ(Name("worksheet").endsWith("(unsaved changes)"), c.changed);
        if (c.answers.size() > 1) {
            EXPECT_FALSE(refusal.isEmpty());
        }
    }
}

struct DeleteCase {
    const char* name;
    std::function<void()> ask;
    QMessageBox::StandardButton answer;
    QStringList triggersAfter;
};

TEST_F(MacroListWindowTest, DeleteAsksNamingTheTriggerAndNoKeepsTheMacro) {
    const DeleteCase cases[] = {
        {"No keeps it", [this] { Click("delete"); }, QMessageBox::No,
         {"Ctrl+F1", "Shift+F2", "F3"}},
        {"Yes deletes it", [this] { Click("delete"); }, QMessageBox::Yes,
         {"Shift+F2", "F3"}},
        {"the Delete key asks too",
         [this] { QTest::keyClick(List(), Qt::Key_Delete); },
         QMessageBox::Yes, {"Shift+F2", "F3"}},
    };
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reload();
        SelectRow(0);
        QString question;
        EXPECT_EQ(AnswerModals({Box(c.answer, &question)}, [&] { c.ask(); }), 1u);
        EXPECT_EQ(question, "Delete the macro \"Fill the form\" with the trigger Ctrl+F1?");
        EXPECT_EQ(Triggers(), c.triggersAfter);
        EXPECT_EQ(window->Document().IsChanged(), c.answer == QMessageBox::Yes);
        // The selection went with its macro, or stayed on it.
        EXPECT_EQ(SelectedTrigger(), c.answer == QMessageBox::Yes ? "" : "Ctrl+F1");
        EXPECT_EQ(ButtonsEnabled()[2], c.answer != QMessageBox::Yes);
    }
    // Its trigger does nothing now.
    Combination({kCtrl, kF1});
    EXPECT_TRUE(window->Engine().IsIdle());
}

struct PropertiesCase {
    const char* name;
    std::function<void()> open;
    int repeat;
    int speed;
    bool ok;
    const char* shown; // the dialog's values as it opened
    QStringList row;   // Plays and Speed after it
};

TEST_F(MacroListWindowTest, PropertiesSetTheRepeatCountAndTheSpeed) {
    auto button = [this] { Click("properties"); };
    auto doubleClick = [this] {
        QTreeWidgetItem* item = List()->topLevelItem(1);
        QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {},
                           List()->visualItemRect(item).center());
    };
    auto returnKey = [this] { QTest::keyClick(List(), Qt::Key_Return); };
    const PropertiesCase cases[] = {
        {"the button", button, 2, 200, true, "until stopped 100%", {"2 times", "200%"}},
        {"a double click", doubleClick, 0, 10, true, "until stopped 100%",
         {"until stopped", "10%"}},
        {"Return on the row", returnKey, 1000000, 1000, true, "until stopped 100%",
         {"1000000 times", "1000%"}},
        {"Cancel", button, 5, 50, false, "until stopped 100%", {"until stopped", "100%"}},
        {"OK unchanged", button, 0, 100, true, "until stopped 100%", {"until stopped", "100%"}},
    };
    for (const PropertiesCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reload();
        SelectRow(1); // Shift+F2
        QString shown;
        EXPECT_EQ(AnswerModals({Properties(c.repeat, c.speed, c.ok, &shown)},
                               [&] { c.open(); }),
                  1u);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ((QStringList{Rows()[1][4], Rows()[1][5]}), c.row);
        const bool changed = c.row != QStringList{"until stopped", "100%"};
        EXPECT_EQ(window->Document().IsChanged(), changed);
        // The window is still up: Return went to the row, not to OK.
        EXPECT_TRUE(window->isVisible());
    }
    // The dialog opens on the macro's own values.
    SelectRow(0);
    QString shown;
    AnswerModals({Properties(3, 150, false, &shown)}, [this] { Click("properties"); });
    EXPECT_EQ(shown, "3 150%");
}

TEST_F(MacroListWindowTest, PlayOnceMinimizesPlaysOneCycleAndComesBack) {
    // The window used before, which gets the focus back as Loopdeck minimizes.
    QWidget target;
    auto focusTarget = [&target] {
        target.show();
        target.activateWindow();
        return QTest::qWaitForWindowActive(&target);
    };
    SelectRow(0); // Ctrl+F1 types A, three cycles when its trigger plays it
    Click("playOnce");
    EXPECT_TRUE(window->isMinimized());
    EXPECT_FALSE(Find<QPushButton>("playOnce")->isEnabled());
    ASSERT_TRUE(focusTarget());
    // Nothing before the pause has passed.
    EXPECT_TRUE(window->Engine().IsIdle());
    ASSERT_TRUE(WaitFor([this] { return window->Engine().IsPlaying(); }));
    fake.Advance(2000);
    EXPECT_TRUE(window->Engine().IsIdle());
    EXPECT_TRUE(WaitFor([this] { return !window->isMinimized(); }));
    EXPECT_EQ(fake.LogOf({"key"}), (std::vector<std::string>{"key 65 down", "key 65 up"}));
    EXPECT_TRUE(Find<QPushButton>("playOnce")->isEnabled());
    EXPECT_EQ(SelectedTrigger(), "Ctrl+F1");

    // Brought back during the pause, the window plays nothing.
    fake.ClearLog();
    Click("playOnce");
    ASSERT_TRUE(window->isMinimized());
    window->showNormal();
    QTest::qWait(1000);
    EXPECT_TRUE(window->Engine().IsIdle());
    EXPECT_TRUE(fake.LogOf({"key"}).empty());
    EXPECT_TRUE(Find<QPushButton>("playOnce")->isEnabled());
}

// Where minimizing does not take the focus away (no window manager, or one
// that ignores the request), the cycle would type into Loopdeck itself.
TEST_F(MacroListWindowTest, PlayOnceIsCalledOffWhileLoopdeckKeepsTheFocus) {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    SelectRow(0);
    Click("playOnce");
    ASSERT_TRUE(window->isMinimized());
    ASSERT_NE(QGuiApplication::focusWindow(), nullptr);
    EXPECT_TRUE(WaitFor([this] { return !window->isMinimized(); }));
    QTest::qWait(100);
    EXPECT_TRUE(window->Engine().IsIdle());
    EXPECT_TRUE(fake.LogOf({"key"}).empty());
    EXPECT_TRUE(StatusBecomes("Play once was called off: Loopdeck kept the focus, and the macro "
                              "would have played into it"));
    EXPECT_TRUE(Find<QPushButton>("playOnce")->isEnabled());
}

// The properties dialog's "Play while held", set to `held` and accepted;
// whether it showed checked, and its hint, kept.
Answer PlayWhileHeld(bool held, bool* shown, QString* hint) {
    return [=](QWidget* modal) {
        auto* box = modal->findChild<QCheckBox*>("whileHeld");
        auto* label = modal->findChild<QLabel*>("whileHeldHint");
        ASSERT_NE(box, nullptr);
        ASSERT_NE(label, nullptr);
        *shown = box->isChecked();
        *hint = label->text();
        box->setChecked(held);
        qobject_cast<QDialog*>(modal)->accept();
    };
}

// F3 types H and may play while held; H+F4 types H, its own trigger key,
// and may not: the refusal says why, and the row stays as it was.
TEST_F(MacroListWindowTest, PlayWhileHeldIsSetInThePropertiesAndRefusedWithItsReason) {
    bool shown = true;
    QString hint, refusal;
    SelectRow(2); // F3
    EXPECT_EQ(AnswerModals({PlayWhileHeld(true, &shown, &hint)}, [this] { Click("properties"); }),
              1u);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(hint.contains("without Ctrl, Alt, Shift or the Windows key")) << hint.toStdString();
    EXPECT_EQ(Rows()[2][4], "while held, at most once");
    EXPECT_TRUE(MacroOn(kF3).m_playWhileHeld);
    EXPECT_TRUE(window->Document().IsChanged());
    // Held: it plays from the trigger's press, and stops at its release.
    fake.Press(kF3);
    fake.Advance(510);
    EXPECT_TRUE(window->Engine().IsPlaying());
    fake.Release(kF3);
    fake.Advance(510);
    EXPECT_TRUE(window->Engine().IsIdle());
    SelectRow(2);
    AnswerModals({PlayWhileHeld(false, &shown, &hint)}, [this] { Click("properties"); });
    EXPECT_TRUE(shown);
    EXPECT_EQ(Rows()[2][4], "once");

    const QString path = WriteFile("own-key.ws", "*144\r\n**145\r\n***72,115\r\n72,1,0,0,100\r\n"
                                                 "72,0,0,0,100\r\n");
    AnswerDuring(QMessageBox::Discard, [&] { window->LoadWorksheetFromOutside(path); });
    window->RefreshList();
    ASSERT_EQ(Rows().size(), 1u);
    SelectRow(0);
    EXPECT_EQ(AnswerModals({PlayWhileHeld(true, &shown, &hint), Box(QMessageBox::Ok, &refusal)},
                           [this] { Click("properties"); }),
              2u);
    EXPECT_EQ(refusal.toStdString(), WhyNotPlayWhileHeld(*window->Engine().Macros()[0]));
    EXPECT_FALSE(refusal.isEmpty());
    EXPECT_EQ(Rows()[0][4], "until stopped");
    EXPECT_FALSE(window->Document().IsChanged());
}

struct SwitchOffCase {
    const char* mode;
    std::function<void()> enter;
    int rowsAfter; // a recording is stored as by the setup key
};

// The hotkeys switch ends what the engine does, then no trigger, setup key
// or clean key works until it is on again; the box shows the engine's
// switch, also when the tray menu turned it.
TEST_F(MacroListWindowTest, TheHotkeysSwitchEndsEveryModeAndShowsASwitchMadeElsewhere) {
    const SwitchOffCase cases[] = {
        {"Idle", [] {}, 3},
        {"Defining", [this] { Combination({kNumLock}); }, 3},
        {"Recording", [this] { Combination({kNumLock}); Combination({kF4}); }, 4},
        {"Playing", [this] { Combination({kF3}); }, 3},
    };
    auto* box = Find<QCheckBox>("hotkeysOn");
    for (const SwitchOffCase& c : cases) {
        SCOPED_TRACE(c.mode);
        Reload();
        EXPECT_TRUE(box->isChecked());
        c.enter();
        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_FALSE(box->isChecked());
        EXPECT_FALSE(window->Engine().HotkeysEnabled());
        EXPECT_TRUE(window->Engine().IsIdle());
        EXPECT_TRUE(StatusBecomes(kHotkeysOffText)) << Status().toStdString();
        EXPECT_EQ(Rows().size(), static_cast<std::size_t>(c.rowsAfter));
        for (KeyCode key : {kF3, kNumLock}) {
            Combination({key});
            EXPECT_TRUE(window->Engine().IsIdle()) << key;
        }
        window->Flows().SwitchHotkeys(true);
        EXPECT_TRUE(box->isChecked());
        Combination({kF3});
        EXPECT_TRUE(window->Engine().IsPlaying());
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_TRUE(box->isChecked());
        EXPECT_TRUE(window->Engine().IsIdle());
    }
}

} // namespace
} // namespace loopdeck::testing
