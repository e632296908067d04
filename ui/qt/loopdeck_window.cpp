#include "ui/qt/loopdeck_window.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <exception>
#include <utility>

#include <xcb/xcb.h>

#include "ui/qt/about_dialog.h"
#include "ui/qt/macro_properties_dialog.h"
#include "ui/qt/tray_icon.h"
#include "document/flows.h"
#include "document/key_names.h"
#include "document/status_line.h"
#include "engine/scoped_change.h"
#include "worksheet/worksheet.h"

namespace loopdeck {

namespace {

// How long after a pick the window ignores keyboard and mouse-button input.
// The key or click that answered the prompt was queued for the window while
// the capture polled; delivered afterwards, an Esc or Enter would end the
// program and a click or Space would press a button again. It has all
// arrived well within this time, and nobody starts typing at the window
// sooner after answering a prompt.
constexpr int kSwallowAfterPickMs = 250;

// The pause between two polls of the engine's waits, spent on the event loop.
constexpr int kPollPauseMs = 2;
// A wait that lasts longer than this says so in the caption. The waits at
// the end of a recording or a stop are mostly over sooner, and a caption
// that flickers at each of them would say nothing.
constexpr qint64 kWaitNoticeAfterMs = 150;

// The rows the list shows without scrolling.
constexpr int kVisibleRows = 5;

// Thrown from a pause to end the engine's wait when the program is going
// away; caught where the window called the engine. No std::exception, so
// that nothing on the way takes it for a failure to recover from.
struct WaitAbandoned {};

QString KeyName(KeyCode code) {
    const std::string_view name = VirtualKeyName(code);
    return QCoreApplication::translate("KeyName", std::string(name).c_str());
}

bool IsInputEvent(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return true;
    default:
        return false;
    }
}

bool IsKeyEvent(QEvent::Type type) {
    return type == QEvent::KeyPress || type == QEvent::KeyRelease ||
           type == QEvent::ShortcutOverride;
}

// Whether an event for `watched` (a widget, or the window system's window
// that carries a top-level widget's events) is one for `window` itself or its
// controls, not for another top-level window such as an open file dialog.
bool IsForWindow(QObject* watched, const QWidget* window) {
    if (const auto* widget = qobject_cast<const QWidget*>(watched))
        return widget->window() == window;
    if (const auto* handle = qobject_cast<const QWindow*>(watched))
        return handle == window->windowHandle();
    return false;
}

QString AskWithFileDialog(QWidget* parent, bool save, const QString& proposed) {
    QFileDialog dialog(parent, save ? CLoopdeckWindow::tr("Save") : CLoopdeckWindow::tr("Load"),
                       proposed);
    dialog.setNameFilter(CLoopdeckWindow::tr("Worksheet files (*.ws)"));
    dialog.setDefaultSuffix(QStringLiteral("ws"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

// Sends what waits in the connection to the X server. The capture blocks the
// event loop, which would otherwise send the prompt caption only after the
// user has answered it.
void FlushToDisplay() {
    // Other platforms (offscreen among them) may answer for X11 without a
    // connection of their own.
    if (qGuiApp->platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 != nullptr && x11->connection() != nullptr)
        xcb_flush(x11->connection());
}

QString FromNative(const NativePath& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

NativePath ToNative(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

} // namespace

CLoopdeckWindow::CLoopdeckWindow(IServices& services, QWidget* parent)
    : QDialog(parent), m_flows(services, *this), m_engine(m_flows.Engine()),
      m_choosePath(&AskWithFileDialog) {
    // A main window of its own (with a taskbar entry) that can be minimized
    // but neither maximized nor resized.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(tr("Loopdeck"));
    setWindowIcon(ProgramIcon());
    m_timers.SetTick([this](unsigned id) { OnTimer(id); });

    auto* setupLabel = new QLabel(tr("Setup :"));
    auto* cleanLabel = new QLabel(tr("Clean :"));
    setupLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cleanLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto makeKeyField = [this](const char* name) {
        auto* field = new QLineEdit;
        field->setObjectName(QString::fromLatin1(name));
        field->setReadOnly(true);
        field->setFocusPolicy(Qt::ClickFocus); // Tab moves between the buttons only
        field->setMaxLength(3);
        field->setFixedWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 12);
        return field;
    };
    m_setupKey = makeKeyField("setupKey");
    m_cleanKey = makeKeyField("cleanKey");
    setupLabel->setBuddy(m_setupKey);
    cleanLabel->setBuddy(m_cleanKey);

    // Push buttons, which the window makes the default while they have the
    // focus: Return on a focused "..." starts its pick, as on Windows, and
    // goes to OK again once the focus moves on.
    auto makePickButton = [this](const char* name) {
        auto* button = new QPushButton(tr("..."));
        button->setObjectName(QString::fromLatin1(name));
        button->setAutoDefault(true);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
        button->installEventFilter(this);
        return button;
    };
    m_pickSetup = makePickButton("pickSetup");
    m_pickClean = makePickButton("pickClean");
    m_pickSetup->setToolTip(tr("Pick the setup key: press the key once the caption asks for it. "
                               "Esc cancels the pick, so Esc cannot be a hotkey."));
    m_pickClean->setToolTip(tr("Pick the clean key: press the key once the caption asks for it. "
                               "Esc cancels the pick, so Esc cannot be a hotkey."));

    // Wide enough for the longest name, so that the window keeps its size
    // whatever key is picked.
    int nameWidth = 0;
    for (int code = 1; code < 256; ++code)
        nameWidth = std::max(nameWidth,
                             fontMetrics().horizontalAdvance(KeyName(static_cast<KeyCode>(code))));
    auto makeNameLabel = [nameWidth](const char* name) {
        auto* label = new QLabel;
        label->setObjectName(QString::fromLatin1(name));
        label->setMinimumWidth(nameWidth);
        return label;
    };
    m_setupName = makeNameLabel("setupName");
    m_cleanName = makeNameLabel("cleanName");

    // All four in one role: the button box keeps the order within a role,
    // while it would move OK to wherever the desktop's convention puts it.
    // The Windows dialog's order is Load, Save, Clean, OK.
    auto* buttons = new QDialogButtonBox;
    m_load = buttons->addButton(tr("Load"), QDialogButtonBox::ActionRole);
    m_save = buttons->addButton(tr("Save"), QDialogButtonBox::ActionRole);
    m_saveAs = buttons->addButton(tr("Save As..."), QDialogButtonBox::ActionRole);
    m_saveAs->setObjectName(QStringLiteral("saveAs"));
    connect(m_saveAs, &QPushButton::clicked, this, &CLoopdeckWindow::OnSaveAs);
    m_clean = buttons->addButton(tr("Clean"), QDialogButtonBox::ActionRole);
    m_ok = buttons->addButton(tr("OK"), QDialogButtonBox::ActionRole);
    m_load->setObjectName(QStringLiteral("load"));
    m_save->setObjectName(QStringLiteral("save"));
    m_clean->setObjectName(QStringLiteral("clean"));
    m_ok->setObjectName(QStringLiteral("ok"));
    connect(m_ok, &QPushButton::clicked, this, &CLoopdeckWindow::accept);
    connect(m_load, &QPushButton::clicked, this, &CLoopdeckWindow::OnLoad);
    connect(m_save, &QPushButton::clicked, this, &CLoopdeckWindow::OnSave);
    connect(m_clean, &QPushButton::clicked, this, &CLoopdeckWindow::OnClean);
    connect(m_pickSetup, &QPushButton::clicked, this, &CLoopdeckWindow::OnPickSetupKey);
    connect(m_pickClean, &QPushButton::clicked, this, &CLoopdeckWindow::OnPickCleanKey);

    auto* keys = new QGridLayout;
    keys->addWidget(setupLabel, 0, 0);
    keys->addWidget(m_setupKey, 0, 1);
    keys->addWidget(m_pickSetup, 0, 2);
    keys->addWidget(m_setupName, 0, 3);
    keys->addWidget(cleanLabel, 1, 0);
    keys->addWidget(m_cleanKey, 1, 1);
    keys->addWidget(m_pickClean, 1, 2);
    keys->addWidget(m_cleanName, 1, 3);
    keys->setColumnStretch(3, 1);

    // The worksheet's line and the note take the width the rest gives the
    // window rather than widen it.
    auto makeLine = [](const char* name) {
        auto* label = new QLabel;
        label->setObjectName(QString::fromLatin1(name));
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        return label;
    };
    m_worksheet = makeLine("worksheet");
    m_note = makeLine("note");
    m_note->setWordWrap(true);
    m_note->hide();

    // The macros, one row each in the order the engine looks them up.
    m_macroList = new QTreeWidget;
    m_macroList->setObjectName(QStringLiteral("macroList"));
    m_macroList->setColumnCount(static_cast<int>(kMacroListColumns));
    QStringList titles;
    for (const std::string_view title : kMacroListTitles)
        titles << tr(std::string(title).c_str());
    m_macroList->setHeaderLabels(titles);
    m_macroList->setRootIsDecorated(false);
    m_macroList->setUniformRowHeights(true);
    m_macroList->setAllColumnsShowFocus(true);
    m_macroList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_macroList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_macroList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_macroList->setFocusPolicy(Qt::StrongFocus);
    m_macroList->setToolTip(tr("Double-click a macro for its repeat count and speed; "
                               "Delete deletes it."));
    {
        // Every column as wide as its widest likely text, the name taking
        // what is left: the window keeps its size whatever the macros.
        const QFontMetrics metrics = m_macroList->fontMetrics();
        const QString samples[kMacroListColumns] = {
            QStringLiteral("Ctrl+Shift+Left button"), QString(16, QLatin1Char('n')),
            QStringLiteral("000000"), QStringLiteral("0000.0 s"), tr("until stopped"),
            QStringLiteral("1000%"), tr("recording")};
        QHeaderView* header = m_macroList->header();
        header->setStretchLastSection(false);
        header->setSectionsMovable(false);
        int width = 0;
        for (int column = 0; column < static_cast<int>(kMacroListColumns); ++column) {
            const int columnWidth =
                std::max(metrics.horizontalAdvance(samples[column]),
                         header->fontMetrics().horizontalAdvance(titles[column])) +
                24;
            m_macroList->setColumnWidth(column, columnWidth);
            width += columnWidth;
        }
        header->setSectionResizeMode(1, QHeaderView::Stretch);
        for (std::size_t column = 0; column < kMacroListColumns; ++column) {
            if (IsNumberColumn(column))
                m_macroList->headerItem()->setTextAlignment(static_cast<int>(column),
                                                            Qt::AlignRight | Qt::AlignVCenter);
        }
        const int frame = 2 * m_macroList->frameWidth();
        // The height of a row as the style draws it, measured on one.
        auto* sample = new QTreeWidgetItem(m_macroList, QStringList(samples[0]));
        const int rowHeight = m_macroList->sizeHintForRow(0);
        delete sample;
        m_macroList->setFixedSize(width + frame + m_macroList->style()->pixelMetric(QStyle::PM_ScrollBarExtent),
                                  header->sizeHint().height() + kVisibleRows * rowHeight + frame);
    }

    auto makeListButton = [this](const QString& text, const char* name) {
        auto* button = new QPushButton(text);
        button->setObjectName(QString::fromLatin1(name));
        button->setAutoDefault(false);
        return button;
    };
    m_playOnce = makeListButton(tr("Play once"), "playOnce");
    m_rename = makeListButton(tr("Rename..."), "rename");
    m_delete = makeListButton(tr("Delete"), "delete");
    m_properties = makeListButton(tr("Properties..."), "properties");
    m_playOnce->setToolTip(tr("Plays one cycle of the macro into the window used before: "
                              "Loopdeck steps aside meanwhile and comes back at its end."));
    m_properties->setToolTip(tr("The repeat count and the speed of the macro."));
    connect(m_playOnce, &QPushButton::clicked, this, &CLoopdeckWindow::OnPlayOnce);
    connect(m_rename, &QPushButton::clicked, this, &CLoopdeckWindow::OnRename);
    connect(m_delete, &QPushButton::clicked, this, &CLoopdeckWindow::OnDelete);
    connect(m_properties, &QPushButton::clicked, this, &CLoopdeckWindow::OnMacroProperties);
    connect(m_macroList, &QTreeWidget::itemSelectionChanged, this,
            &CLoopdeckWindow::OnListSelection);
    connect(m_macroList, &QTreeWidget::itemDoubleClicked, this,
            [this] { OnMacroProperties(); });
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(m_playOnce);
    listButtons->addWidget(m_rename);
    listButtons->addWidget(m_delete);
    listButtons->addWidget(m_properties);
    listButtons->addStretch(1);

    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Two lines whatever it says, so that the window keeps its size.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_status->setFixedHeight(2 * m_status->fontMetrics().lineSpacing() + 4);

    // The switches, on a line of their own under the hotkeys.
    m_hotkeysOn = new QCheckBox(tr("Hotkeys on"));
    m_hotkeysOn->setObjectName(QStringLiteral("hotkeysOn"));
    m_hotkeysOn->setToolTip(tr("Off, no trigger, setup key or clean key does anything until "
                               "the hotkeys are switched on again."));
    connect(m_hotkeysOn, &QCheckBox::clicked, this, &CLoopdeckWindow::OnHotkeysSwitched);
    m_recordMoves = new QCheckBox(tr("Record mouse movement"));
    m_recordMoves->setObjectName(QStringLiteral("recordMoves"));
    m_recordMoves->setToolTip(tr("Whether a recording keeps the pointer's path, also with no button "
                                 "down; the wheel is recorded either way."));
    connect(m_recordMoves, &QCheckBox::clicked, this, &CLoopdeckWindow::OnRecordMovesSwitched);
    auto* switches = new QHBoxLayout;
    switches->addWidget(m_hotkeysOn);
    switches->addWidget(m_recordMoves);
    switches->addStretch(1);

    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(keys);
    layout->addLayout(switches);
    layout->addWidget(m_worksheet);
    layout->addWidget(m_note);
    layout->addWidget(buttons);
    layout->addWidget(rule);
    layout->addWidget(m_macroList);
    layout->addLayout(listButtons);
    layout->addWidget(m_status);
    SetUpTray(layout, layout->indexOf(buttons) + 1);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Only now that it belongs to the window: the window keeps OK as the
    // default that Enter presses whenever no other push button has the focus.
    m_ok->setDefault(true);

    setTabOrder(m_pickSetup, m_pickClean);
    setTabOrder(m_pickClean, m_load);
    setTabOrder(m_load, m_save);
    setTabOrder(m_save, m_saveAs);
    setTabOrder(m_saveAs, m_clean);
    setTabOrder(m_clean, m_ok);
    setTabOrder(m_ok, m_macroList);
    setTabOrder(m_macroList, m_playOnce);
    setTabOrder(m_playOnce, m_rename);
    setTabOrder(m_rename, m_delete);
    setTabOrder(m_delete, m_properties);

    m_loadShortcut = new QShortcut(QKeySequence::Open, this);
    m_saveShortcut = new QShortcut(QKeySequence::Save, this);
    connect(m_loadShortcut, &QShortcut::activated, this, &CLoopdeckWindow::OnLoad);
    connect(m_saveShortcut, &QShortcut::activated, this, &CLoopdeckWindow::OnSave);
    m_saveAsShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), this);
    connect(m_saveAsShortcut, &QShortcut::activated, this, &CLoopdeckWindow::OnSaveAs);

    // The About box, from the window's context menu. It is no help, so F1,
    // the key of help, does not open it.
    auto* about = new QAction(tr("&About Loopdeck..."), this);
    about->setObjectName(QStringLiteral("about"));
    connect(about, &QAction::triggered, this, &CLoopdeckWindow::OnAbout);
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    m_playOncePause.setSingleShot(true);
    connect(&m_playOncePause, &QTimer::timeout, this, &CLoopdeckWindow::EndPlayOncePause);

    qApp->installEventFilter(this);
    ShowState();
    RefreshList();
    // As on Windows, the first button of the tab order has the focus.
    m_pickSetup->setFocus();
}

CLoopdeckWindow::~CLoopdeckWindow() {
    qApp->removeEventFilter(this);
    if (!m_shutDown)
        m_engine.Shutdown();
}

bool CLoopdeckWindow::Start() {
    m_shutDown = false;
    ShowSwitches(); // the settings file is read once the window is made
    const bool started = CallEngine([this] { m_engine.Start(); });
    RefreshList();
    return started;
}

void CLoopdeckWindow::OnTimer(unsigned id) {
    if (m_engineDepth > 0 || !m_flows.TickMayRun()) {
        // As a window timer's message waits in the queue: one tick per timer,
        // delivered once the engine is free if the timer still runs then.
        m_pendingTicks.insert(id);
        return;
    }
    CallEngine([this, id] {
        // An exception must not leave a Qt slot; the engine goes on in Idle
        // with every macro kept, and nothing stays pressed.
        try {
            m_engine.OnTimer(id);
        } catch (const std::exception&) {
            m_engine.RecoverFromFailure();
        }
    });
    AfterEngineTick();
}

void CLoopdeckWindow::AfterEngineTick() {
    Document().AfterEngineTick();
    // A recording stored, or thrown away by the clean key, is a change.
    ShowWorksheet();
    if (m_refreshPolicy.AfterTick(m_engine, m_engine.Services().TickCount()))
        RefreshList();
}

bool CLoopdeckWindow::CallEngine(const std::function<void()>& step) {
    bool finished = true;
    {
        const CScopedChange depth(m_engineDepth, m_engineDepth + 1);
        try {
            step();
        } catch (const WaitAbandoned&) {
            finished = false;
        }
    }
    EndWaitNotice();
    if (m_capturing) {
        // A pick abandoned with its prompt up.
        m_capturing = false;
        setWindowTitle(m_savedCaption);
        ShowWorksheet();
    }
    AfterBusy();
    return finished;
}

bool CLoopdeckWindow::RunFlow(const std::function<void()>& flow) {
    if (m_engineDepth > 0 || m_shutDown)
        return false;
    const bool finished = CallEngine(flow);
    RefreshList();
    return finished;
}

void CLoopdeckWindow::Asking(const std::function<void()>& ask) {
    if (m_pendingDone || m_shutDown)
        return;
    {
        // The flow that asks is no command of the engine while it waits.
        const CScopedChange depth(m_engineDepth, 0);
        const CScopedChange asking(m_asking, m_asking + 1);
        ask();
    }
    AfterBusy();
}

void CLoopdeckWindow::AfterBusy() {
    if (m_engineDepth > 0)
        return;
    if (m_pendingDone && m_asking == 0) {
        const int result = *m_pendingDone;
        m_pendingDone.reset();
        done(result);
        return;
    }
    if (!m_deferred.empty() || !m_pendingTicks.empty())
        QTimer::singleShot(0, this, [this] { RunDeferred(); });
}

void CLoopdeckWindow::WhenEngineFree(std::function<void()> request) {
    if (m_engineDepth > 0)
        m_deferred.push_back(std::move(request));
    else
        request();
}

void CLoopdeckWindow::Post(std::function<void()> task) {
    QTimer::singleShot(0, this, [this, task = std::move(task)] {
        if (!m_shutDown)
            WhenEngineFree([this, task] {
                CallEngine(task);
                RefreshList();
            });
    });
}

bool CLoopdeckWindow::HasFocus() {
    // The window itself, or a dialog of its own.
    for (const QWidget* active = QApplication::activeWindow(); active != nullptr;
         active = active->parentWidget()) {
        if (active == this)
            return true;
    }
    return false;
}

void CLoopdeckWindow::RunDeferred() {
    const std::set<unsigned> ticks = std::exchange(m_pendingTicks, {});
    std::vector<std::function<void()>> requests = std::exchange(m_deferred, {});
    for (const unsigned id : ticks) {
        if (m_shutDown || m_engineDepth > 0)
            return;
        if (m_timers.IsRunning(id))
            OnTimer(id);
    }
    for (auto& request : requests) {
        if (m_shutDown)
            return;
        WhenEngineFree(std::move(request));
    }
}

void CLoopdeckWindow::WaitBetweenPolls() {
    if (m_abandonWait || m_abandonForGood)
        throw WaitAbandoned{};
    if (!m_capturing) {
        if (!m_waitClock.isValid()) {
            m_waitClock.start();
        } else if (!m_waitNoticeShown && m_waitClock.elapsed() >= kWaitNoticeAfterMs) {
            m_titleBeforeWait = windowTitle();
            setWindowTitle(tr("Waiting for every key to come up ......"));
            m_waitNoticeShown = true;
        }
    }
    // At most the pause, less when something arrives sooner: the engine's
    // next poll may come early, never late.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(kPollPauseMs);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (m_abandonWait || m_abandonForGood)
        throw WaitAbandoned{};
}

void CLoopdeckWindow::SetSessionLocked(bool locked) {
    // Not held back by a question: the engine must stop listening at the
    // lock screen even while a box waits for an answer.
    WhenEngineFree([this, locked] { CallEngine([this, locked] { m_flows.SetDesktopLocked(locked); }); });
}

void CLoopdeckWindow::AbandonWaits() {
    m_abandonForGood = true;
}

void CLoopdeckWindow::EndWaitNotice() {
    if (m_waitNoticeShown)
        setWindowTitle(m_titleBeforeWait);
    m_waitNoticeShown = false;
    m_waitClock.invalidate();
}

void CLoopdeckWindow::UpdateData() {
    m_setupKey->setText(QString::number(m_engine.SetupKey()));
    m_cleanKey->setText(QString::number(m_engine.CleanKey()));
    m_setupName->setText(KeyName(m_engine.SetupKey()));
    m_cleanName->setText(KeyName(m_engine.CleanKey()));
    if (m_observer != nullptr)
        m_observer->HotkeysShown(m_setupKey->text(), m_cleanKey->text());
}

void CLoopdeckWindow::EnableSettings(bool enable) {
    m_cleanKey->setEnabled(enable);
    m_setupKey->setEnabled(enable);
    m_save->setEnabled(enable);
    m_saveShortcut->setEnabled(enable);
    m_saveAs->setEnabled(enable);
    m_saveAsShortcut->setEnabled(enable);
    m_load->setEnabled(enable);
    m_loadShortcut->setEnabled(enable);
    m_recordMoves->setEnabled(enable);
    // Back in Idle after a recording was stored or a macro thrown away by
    // the clean key: the worksheet's line shows the change.
    if (!m_capturing)
        ShowWorksheet();
    if (m_observer != nullptr)
        m_observer->SettingsEnabled(enable);
    // The list follows the mode as soon as the engine has returned.
    QTimer::singleShot(0, this, [this] { RefreshList(); });
}

void CLoopdeckWindow::accept() {
    RequestEnd(QDialog::Accepted);
}

void CLoopdeckWindow::reject() {
    RequestEnd(QDialog::Rejected);
}

void CLoopdeckWindow::RequestEnd(int result) {
    if (m_shutDown)
        return;
    if (m_endAgreed) {
        // The user has answered for the end of the desktop session already,
        // which closes the window now.
        done(result);
        return;
    }
    // OK and Esc are keys the window ignores while a macro is recorded: a
    // close then comes from the mouse, on a button or the close box.
    const KeyCode click = std::exchange(m_commandClick, 0) != 0 || Engine().IsRecording()
                              ? kLeftButton
                              : 0;
    if (m_engineDepth > 0) {
        // Nothing would be lost: the engine's wait ends at once, as the
        // program's end wants. Otherwise the question comes once the engine
        // has returned; a pick's prompt waits for its key or Esc first.
        if (!Document().IsChanged() && Engine().IsIdle())
            done(result);
        else
            WhenEngineFree([this, result] { RequestEnd(result); });
        return;
    }
    bool mayEnd = false;
    if (RunFlow([this, &mayEnd, click] { mayEnd = m_flows.End(click); }) && mayEnd && !m_shutDown)
        done(result);
}

bool CLoopdeckWindow::MayEndUserSession(const std::function<bool()>& allowsInteraction) {
    if (m_shutDown || (!Document().IsChanged() && !Engine().IsRecording()))
        return true;
    // Without leave to ask, nothing can be saved or kept: the session ends
    // as it would without the program's say.
    if (!allowsInteraction())
        return true;
    // The engine in a wait: the user ends the session again once it is over.
    if (m_engineDepth > 0)
        return false;
    bool mayEnd = false;
    RunFlow([this, &mayEnd] { mayEnd = m_flows.EndOfDesktopSession(); });
    m_endAgreed = mayEnd && !m_shutDown;
    return mayEnd;
}

void CLoopdeckWindow::done(int result) {
    if (Busy()) {
        // The engine waits, or a flow waits for an answer: the wait ends at
        // its next pause, the question is closed unanswered, and the window
        // goes once the engine and the flow have returned.
        m_pendingDone = result;
        m_abandonWait = true;
        if (m_asking > 0) {
            if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                box->reject();
        }
        return;
    }
    m_abandonWait = false;
    m_pendingTicks.clear();
    m_deferred.clear();
    m_playOncePause.stop();
    m_flows.PlayOnceCalledOff();
    // Stops the timers and releases what playback holds down before the
    // window goes, as the Windows dialog does when it is destroyed.
    m_engine.Shutdown();
    m_shutDown = true;
    QDialog::done(result);
}

bool CLoopdeckWindow::eventFilter(QObject* watched, QEvent* event) {
    // During the engine's waits the event loop runs, but no command may reach
    // the engine: the input of that time is dropped, as after a pick. While
    // a macro is defined or recorded the keys typed are the macro's: the
    // window acts on none of them (Enter or Esc would end the program, Space
    // start a pick). The recorder still sees them; clicks still work. A file
    // dialog open over the window keeps its keys: a Load begun before the
    // setup key is still to be answered.
    const bool keysIgnored = (m_engine.IsDefining() || m_engine.IsRecording()) &&
                             IsKeyEvent(event->type()) && IsForWindow(watched, this);
    if (keysIgnored || ((m_swallowInput || m_engineDepth > 0) && IsInputEvent(event->type()))) {
        // Accepting the override keeps a shortcut from firing for the key.
        event->accept();
        return true;
    }
    if (watched == this && event->type() == QEvent::Show && m_observer != nullptr)
        QTimer::singleShot(0, this, [this] { m_observer->WindowShown(*this); });
    // Delete deletes the selected macro, Return opens its properties rather
    // than pressing OK.
    if (watched == m_macroList && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete) {
            OnDelete();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OnMacroProperties();
            return true;
        }
    }
    // Which click, if any, gave the next command: a question it brings up
    // during a recording takes that click out of the macro, and a pick does
    // not wait for its release.
    if (qobject_cast<QAbstractButton*>(watched) != nullptr && IsForWindow(watched, this)) {
        if (event->type() == QEvent::MouseButtonRelease)
            m_commandClick = kLeftButton; // only the left button clicks a button
        else if (event->type() == QEvent::KeyPress)
            m_commandClick = 0;
    }
    return QDialog::eventFilter(watched, event);
}

void CLoopdeckWindow::ShowPickPrompt(bool prompting) {
    if (prompting) {
        EndWaitNotice();
        m_capturing = true;
        m_savedCaption = windowTitle();
        setWindowTitle(tr("Press any key ......"));
        m_worksheet->setText(QString::fromUtf8(kPickHint));
        m_shownWorksheet.clear();
        FlushToDisplay();
        return;
    }
    m_capturing = false;
    setWindowTitle(m_savedCaption);
    ShowWorksheet();
    FlushToDisplay();
    m_swallowInput = true;
    QTimer::singleShot(kSwallowAfterPickMs, this, [this] { m_swallowInput = false; });
}

void CLoopdeckWindow::SetObserver(IWindowObserver* observer) {
    m_observer = observer;
    if (m_observer == nullptr)
        return;
    // What the window shows already.
    m_observer->HotkeysShown(m_setupKey->text(), m_cleanKey->text());
    if (!m_shownWorksheet.isEmpty())
        m_observer->WorksheetShown(m_shownWorksheet);
}

void CLoopdeckWindow::ShowState() {
    UpdateData();
    ShowWorksheet();
    ShowSwitches();
}

void CLoopdeckWindow::OnHotkeysSwitched() {
    // The box shows what was taken, not what the click made of it.
    const bool on = !m_flows.HotkeysOn();
    const KeyCode click = std::exchange(m_commandClick, 0);
    RunFlow([this, on, click] { m_flows.SwitchHotkeys(on, click); });
    ShowSwitches();
}

void CLoopdeckWindow::OnRecordMovesSwitched() {
    Document().SetRecordMoves(!Document().CurrentSettings().recordMoves);
    ShowSwitches();
}

void CLoopdeckWindow::ShowSwitches() {
    m_hotkeysOn->setChecked(m_flows.HotkeysOn());
    m_recordMoves->setChecked(Document().CurrentSettings().recordMoves);
}

void CLoopdeckWindow::ShowWorksheet() {
    if (m_capturing)
        return; // the pick's hint stands there until it ends
    const NativePath& current = Document().CurrentWorksheet();
    QString text = FromNative(WorksheetLine(current, Document().IsChanged()));
    if (text == m_shownWorksheet)
        return;
    m_shownWorksheet = text;
    // Whatever the user does after answering for the end of the desktop
    // session (which may be cancelled elsewhere) is asked about again.
    m_endAgreed = false;
    if (m_observer != nullptr)
        m_observer->WorksheetShown(text);
    // The line takes the width the rest gives the window: a long name is
    // shortened in its middle, the whole path is in the tooltip.
    if (m_worksheet->width() > 0)
        text = m_worksheet->fontMetrics().elidedText(text, Qt::ElideMiddle, m_worksheet->width());
    m_worksheet->setToolTip(current.empty() ? QString() : FromNative(current));
    m_worksheet->setText(text);
}

void CLoopdeckWindow::ShowNote(const std::string& text) {
    m_note->setText(QString::fromStdString(text));
    m_note->setVisible(!text.empty());
}

void CLoopdeckWindow::OnPickSetupKey() {
    Pick(Hotkey::Setup);
}

void CLoopdeckWindow::OnPickCleanKey() {
    Pick(Hotkey::Clean);
}

void CLoopdeckWindow::Pick(Hotkey which) {
    const KeyCode click = std::exchange(m_commandClick, 0);
    RunFlow([this, which, click] { m_flows.Pick(which, click); });
    ShowWorksheet(); // a tick may have stored a recording meanwhile
}

void CLoopdeckWindow::OnClean() {
    const KeyCode click = std::exchange(m_commandClick, 0);
    RunFlow([this, click] { m_flows.Clean(click); });
}

void CLoopdeckWindow::OnAbout() {
    RunFlow([this] {
        m_flows.ShowOwnWindow([this] {
            Asking([this] {
                CAboutDialog about(this);
                about.exec();
            });
        });
    });
}

SaveAnswer CLoopdeckWindow::AskSaveChanges(const SaveQuestion& question) {
    SaveAnswer answer = SaveAnswer::Cancel;
    Asking([this, &answer, &question] {
        QMessageBox box(QMessageBox::Question, tr("Loopdeck"),
                        QString::fromStdString(question.text),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
        box.setInformativeText(QString::fromStdString(question.detail));
        // Themes label the role otherwise ("Close without Saving", "Discard").
        box.button(QMessageBox::Discard)->setText(tr("Don't Save"));
        box.setDefaultButton(QMessageBox::Save);
        box.setEscapeButton(QMessageBox::Cancel);
        if (m_observer != nullptr)
            QTimer::singleShot(0, &box, [this, &box] { m_observer->QuestionShown(box); });
        box.exec();
        if (m_pendingDone || m_shutDown)
            return;
        switch (box.standardButton(box.clickedButton())) {
        case QMessageBox::Save:
            answer = SaveAnswer::Save;
            break;
        case QMessageBox::Discard:
            answer = SaveAnswer::DontSave;
            break;
        default:
            break;
        }
    });
    return answer;
}

bool CLoopdeckWindow::AskYesNo(const std::string& question, const std::string& yes,
                               const std::string& no) {
    bool answer = true;
    Asking([&] {
        QMessageBox box(QMessageBox::Question, tr("Loopdeck"), QString::fromStdString(question),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.button(QMessageBox::Yes)->setText(QString::fromStdString(yes));
        box.button(QMessageBox::No)->setText(QString::fromStdString(no));
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::Yes); // waved away, nothing is lost
        if (m_observer != nullptr)
            QTimer::singleShot(0, &box, [this, &box] { m_observer->QuestionShown(box); });
        box.exec();
        if (m_pendingDone || m_shutDown)
            return;
        answer = box.standardButton(box.clickedButton()) != QMessageBox::No;
    });
    return answer;
}

NativePath CLoopdeckWindow::AskWorksheetPath(bool save, const NativePath& folder,
                                             const NativePath& name) {
    QString proposed = FromNative(folder);
    if (!name.empty())
        proposed = proposed.isEmpty() ? FromNative(name) : QDir(proposed).filePath(FromNative(name));
    QString path;
    Asking([&] {
        path = m_choosePath(this, save, proposed);
        if (m_pendingDone || m_shutDown)
            path.clear();
    });
    return ToNative(path);
}

void CLoopdeckWindow::ShowFileError(bool save, const NativePath& path, const std::string& reason) {
    const QString what =
        save ? tr("The worksheet could not be saved:") : tr("The worksheet could not be loaded:");
    const QString because = reason.empty() ? tr("unknown error") : QString::fromStdString(reason);
    ShowBox(what + QLatin1Char('\n') + FromNative(path) + QStringLiteral("\n\n") + because);
}

void CLoopdeckWindow::ShowRefusal(const std::string& text) {
    ShowBox(QString::fromStdString(text));
}

void CLoopdeckWindow::ShowBox(const QString& text) {
    Asking([this, &text] {
        QMessageBox box(QMessageBox::Critical, tr("Loopdeck"), text, QMessageBox::Ok, this);
        box.exec();
    });
}

void CLoopdeckWindow::OnSave() {
    RunFlow([this] { m_flows.Save(); });
}

void CLoopdeckWindow::OnSaveAs() {
    RunFlow([this] { m_flows.SaveAs(); });
}

void CLoopdeckWindow::OnLoad() {
    RunFlow([this] { m_flows.Load(); });
}

void CLoopdeckWindow::LoadAtStart(const QString& commandLine) {
    const NativePath path = ToNative(commandLine);
    WhenEngineFree([this, path] {
        CallEngine([this, &path] { m_flows.LoadAtStart(path); });
        RefreshList();
    });
}

void CLoopdeckWindow::LoadWorksheetFromOutside(const QString& path) {
    if (m_shutDown)
        return;
    const NativePath native = ToNative(path);
    WhenEngineFree([this, native] {
        CallEngine([this, &native] { m_flows.HandOver(native); });
        RefreshList();
    });
}

void CLoopdeckWindow::BringForward() {
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void CLoopdeckWindow::RefreshList() {
    // In the middle of a command or tick the engine may be half way between
    // two modes; the next refresh shows where it went.
    if (m_engineDepth > 0 || m_shutDown)
        return;
    m_flows.Actions().Refresh();
    if (m_list.Update(m_engine))
        RenderRows();
    ApplyListActions();
    const QString status = QString::fromStdString(m_flows.StatusText());
    if (status != m_status->text()) {
        m_status->setText(status);
        m_status->setToolTip(status);
        if (m_observer != nullptr)
            m_observer->StatusShown(status);
    }
    FollowTray();
}

void CLoopdeckWindow::RenderRows() {
    // The items are kept and their texts replaced, so that the list keeps
    // its scrolling while a recording counts its events.
    m_renderingRows = true;
    const std::vector<MacroRow>& rows = m_list.Rows();
    while (m_macroList->topLevelItemCount() > static_cast<int>(rows.size()))
        delete m_macroList->takeTopLevelItem(m_macroList->topLevelItemCount() - 1);
    while (m_macroList->topLevelItemCount() < static_cast<int>(rows.size())) {
        auto* item = new QTreeWidgetItem(m_macroList);
        for (std::size_t column = 0; column < kMacroListColumns; ++column) {
            if (IsNumberColumn(column))
                item->setTextAlignment(static_cast<int>(column), Qt::AlignRight | Qt::AlignVCenter);
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QTreeWidgetItem* item = m_macroList->topLevelItem(static_cast<int>(i));
        const auto texts = ColumnTexts(rows[i]);
        for (std::size_t column = 0; column < texts.size(); ++column)
            item->setText(static_cast<int>(column),
                          QString::fromUtf8(texts[column].data(),
                                            static_cast<qsizetype>(texts[column].size())));
        QFont font = m_macroList->font();
        font.setBold(rows[i].state != MacroRowState::Stored);
        for (int column = 0; column < item->columnCount(); ++column)
            item->setFont(column, font);
    }
    const std::size_t selected = m_list.SelectedRow();
    if (selected == CMacroList::kNone) {
        m_macroList->clearSelection();
    } else {
        QTreeWidgetItem* item = m_macroList->topLevelItem(static_cast<int>(selected));
        m_macroList->setCurrentItem(item);
        m_macroList->scrollToItem(item);
    }
    m_renderingRows = false;
    if (m_observer != nullptr)
        m_observer->RowsShown(*m_macroList);
}

void CLoopdeckWindow::ApplyListActions() {
    const MacroListActions actions = m_list.Actions(m_flows.Actions().PlayOncePending());
    m_macroList->setEnabled(actions.list);
    m_playOnce->setEnabled(actions.playOnce);
    m_rename->setEnabled(actions.rename);
    m_delete->setEnabled(actions.remove);
    m_properties->setEnabled(actions.settings);
}

void CLoopdeckWindow::OnListSelection() {
    if (m_renderingRows)
        return;
    const QList<QTreeWidgetItem*> selected = m_macroList->selectedItems();
    m_list.Select(selected.isEmpty()
                      ? CMacroList::kNone
                      : static_cast<std::size_t>(m_macroList->indexOfTopLevelItem(selected.first())));
    ApplyListActions();
}

void CLoopdeckWindow::OnPlayOnce() {
    if (!m_list.Actions(m_flows.Actions().PlayOncePending()).playOnce)
        return;
    const MacroId id = m_list.SelectedId();
    RunFlow([this, id] { m_flows.PlayOnce(id); });
}

void CLoopdeckWindow::OnDelete() {
    if (!m_list.Actions(m_flows.Actions().PlayOncePending()).remove)
        return;
    const MacroId id = m_list.SelectedId();
    RunFlow([this, id] { m_flows.Delete(id); });
}

void CLoopdeckWindow::OnRename() {
    if (!m_list.Actions(m_flows.Actions().PlayOncePending()).rename)
        return;
    const MacroRow row = *m_list.Selected();
    RunFlow([this, &row] {
        m_flows.EditMacro(row, [this, &row](MacroEdit& edit) {
            QString typed = QString::fromStdString(edit.name);
            for (;;) {
                bool accepted = false;
                Asking([&] {
                    QInputDialog dialog(this);
                    dialog.setObjectName(QStringLiteral("renameDialog"));
                    dialog.setWindowTitle(tr("Rename"));
                    dialog.setLabelText(tr("Name of the macro on %1 (empty for none):")
                                            .arg(QString::fromStdString(row.trigger)));
                    dialog.setTextValue(typed);
                    accepted = dialog.exec() == QDialog::Accepted && !m_pendingDone && !m_shutDown;
                    typed = dialog.textValue();
                });
                if (!accepted)
                    return false;
                // A name refused for what it holds is asked for again, as typed.
                const std::string problem = NameProblem(TrimName(typed.toStdString()));
                if (problem.empty()) {
                    edit.name = typed.toStdString();
                    return true;
                }
                ShowBox(QString::fromStdString(problem));
                if (m_pendingDone || m_shutDown)
                    return false;
            }
        });
    });
}

void CLoopdeckWindow::OnMacroProperties() {
    if (!m_list.Actions(m_flows.Actions().PlayOncePending()).settings)
        return;
    const MacroRow row = *m_list.Selected();
    RunFlow([this, &row] {
        m_flows.EditMacro(row, [this, &row](MacroEdit& edit) {
            bool accepted = false;
            Asking([&] {
                CMacroPropertiesDialog dialog(row, edit, this);
                accepted = dialog.exec() == QDialog::Accepted && !m_pendingDone && !m_shutDown;
                if (accepted)
                    edit = dialog.Edit();
            });
            return accepted;
        });
    });
}

bool CLoopdeckWindow::ConfirmDelete(const std::string& question) {
    bool yes = false;
    Asking([&] {
        QMessageBox box(QMessageBox::Question, tr("Loopdeck"), QString::fromStdString(question),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        box.exec();
        yes = !m_pendingDone && !m_shutDown &&
              box.standardButton(box.clickedButton()) == QMessageBox::Yes;
    });
    return yes;
}

void CLoopdeckWindow::MinimizeForPlayOnce(std::uint32_t pauseMs) {
    // The program used before gets the focus back, and with it the cycle's
    // input; the window comes back in RestoreAfterPlayOnce.
    showMinimized();
    m_playOncePause.start(static_cast<int>(pauseMs));
    ApplyListActions();
}

void CLoopdeckWindow::EndPlayOncePause() {
    if (m_shutDown)
        return;
    WhenEngineFree([this] {
        CallEngine([this] { m_flows.PlayOnceDue(); });
        RefreshList();
    });
}

void CLoopdeckWindow::RestoreAfterPlayOnce() {
    m_playOncePause.stop();
    BringForward();
    ApplyListActions();
}

void CLoopdeckWindow::changeEvent(QEvent* event) {
    HideIntoTrayWhenMinimized(event);
    // Brought back by the user before the cycle began: nothing plays.
    if (event->type() == QEvent::WindowStateChange && m_playOncePause.isActive() &&
        (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized) &&
        !isMinimized()) {
        m_playOncePause.stop();
        m_flows.PlayOnceCalledOff();
        ApplyListActions();
    }
    QDialog::changeEvent(event);
}

// --- the desktop's tray --------------------------------------------------------

// The icon where the desktop offers a tray; the setting "Minimize to the
// notification area" is offered only while one holds the icon.
void CLoopdeckWindow::SetUpTray(QBoxLayout* layout, int at) {
    m_minimizeToTray = new QCheckBox(tr("Minimize to the notification area"));
    m_minimizeToTray->setObjectName(QStringLiteral("minimizeToTray"));
    m_minimizeToTray->setVisible(false);
    layout->insertWidget(at, m_minimizeToTray);
    connect(m_minimizeToTray, &QCheckBox::toggled, this,
            [this](bool on) { Document().SetMinimizeToTray(on); });
    m_tray = new CQtTrayIcon(this);
    connect(m_tray, &CQtTrayIcon::Clicked, this, &CLoopdeckWindow::OnTrayClicked);
    connect(m_tray, &CQtTrayIcon::MenuOpening, this, &CLoopdeckWindow::OnTrayMenuOpening);
    connect(m_tray, &CQtTrayIcon::Chosen, this, &CLoopdeckWindow::OnTrayChosen);
    connect(m_tray, &CQtTrayIcon::PresenceChanged, this, &CLoopdeckWindow::OnTrayPresence);
    // Not through OnTrayPresence: the window is not shown yet, and a tray
    // that is missing from the start brings nothing back.
    const bool present = m_tray->Start();
    m_minimizeToTray->setVisible(present);
    if (present)
        FollowTray();
}

// After each refresh: the icon, its menu and the setting follow the engine.
void CLoopdeckWindow::FollowTray() {
    if (m_tray == nullptr || !m_tray->Present())
        return;
    m_tray->Show(ModeOf(m_engine), m_flows.StatusText());
    m_tray->SetMenu(TrayMenu(m_flows.HotkeysOn(), m_flows.Running() != Flow::None));
    const QSignalBlocker quiet(m_minimizeToTray);
    m_minimizeToTray->setChecked(Document().CurrentSettings().minimizeToTray);
}

void CLoopdeckWindow::OnTrayClicked() {
    RunFlow([this] { m_flows.StopForTray(); });
    BringForward();
}

// The desktop draws the menu in a process of its own: a playing macro stops
// as it opens, and its items say what may be chosen now.
void CLoopdeckWindow::OnTrayMenuOpening() {
    RunFlow([this] { m_flows.StopForTray(); });
    m_tray->SetMenu(TrayMenu(m_flows.HotkeysOn(), m_flows.Running() != Flow::None || Busy()));
}

void CLoopdeckWindow::OnTrayChosen(TrayCommand command) {
    switch (command) {
    case TrayCommand::Show:
        BringForward();
        break;
    case TrayCommand::Hotkeys:
        RunFlow([this] { m_flows.SwitchHotkeys(!m_flows.HotkeysOn()); });
        break;
    case TrayCommand::Exit:
        // As the close box; a question about unsaved work stands by the window.
        if (isHidden())
            BringForward();
        reject();
        break;
    case TrayCommand::None:
        break;
    }
}

void CLoopdeckWindow::OnTrayPresence(bool present) {
    m_minimizeToTray->setVisible(present);
    if (!present && isHidden() && !m_shutDown)
        BringForward();
    if (present)
        FollowTray();
}

void CLoopdeckWindow::HideIntoTrayWhenMinimized(QEvent* event) {
    if (event->type() != QEvent::WindowStateChange || !isMinimized() || m_tray == nullptr ||
        !m_tray->Present() ||
        !Document().CurrentSettings().minimizeToTray)
        return;
    // Once the window manager has finished minimizing it.
    QTimer::singleShot(0, this, [this] {
        if (isMinimized() && m_tray->Present())
            m_tray->HideWindow();
    });
}

} // namespace loopdeck
