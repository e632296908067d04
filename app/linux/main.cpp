// The Linux edition's entry: `loopdeck [WORKSHEET]`. One copy per X display;
// the window runs the engine on the X11 services until it is closed or the
// process is told to end.
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSessionManager>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <xcb/xcb.h>

#include "app/linux/command_line.h"
#include "app/linux/display_claim.h"
#include "app/linux/session_lock.h"
#include "app/linux/signal_notifier.h"
#include "app/linux/single_copy.h"
#include "app/linux/test_log.h"
#include "loopdeck_version.h"
#include "platform/x11/last_resort.h"
#include "platform/x11/x11_services.h"
#include "ui/qt/loopdeck_window.h"

namespace {

// Whether an X display answers at all; the toolkit would abort without one,
// before the program could say what is wrong.
bool DisplayAnswers() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "loopdeck: %s\n", message.c_str());
    return 1;
}

// Once the toolkit runs: a file manager shows no terminal, so the message
// goes to a box as well.
int FailWithBox(const QString& message) {
    std::fprintf(stderr, "loopdeck: %s\n", message.toLocal8Bit().constData());
    QMessageBox::critical(nullptr, QObject::tr("Loopdeck"), message);
    return 1;
}

// The window, for the lost display's handler; read on the main loop only.
QPointer<loopdeck::CLoopdeckWindow> g_window;

// The toolkit ends the process with exit(1) from within its event loop when
// its own connection to the X server breaks, before the services' handler
// may run: the unsaved work goes to the recovery worksheet on that way out
// too. After main has returned the window is gone and this does nothing.
void KeepWorkAtExit() {
    if (g_window)
        g_window->Document().KeepForRecovery();
}

} // namespace

int main(int argc, char** argv) {
    using loopdeck::CommandLine;
    const CommandLine commandLine = loopdeck::ParseCommandLine(argc, argv);
    switch (commandLine.action) {
    case CommandLine::Action::Help:
        std::fputs(loopdeck::HelpText().c_str(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::printf("loopdeck %s\n", LOOPDECK_VERSION);
        return 0;
    case CommandLine::Action::UsageError:
        std::fprintf(stderr, "loopdeck: %s\nusage: loopdeck [WORKSHEET] | --help | --version\n",
                     commandLine.error.c_str());
        return 2;
    case CommandLine::Action::Run:
        break;
    }

    std::string error;
    if (!DisplayAnswers()) {
        // The services say best what is missing (no display, Wayland alone).
        if (!loopdeck::X11Services::Open(nullptr, error))
            return Fail(error);
        return Fail("cannot connect to the X display");
    }

    // The window belongs on the X server whose input the services watch. Qt
    // would pick its Wayland platform, where installed, from a variable left
    // over from a Wayland desktop around a nested X server.
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The toolkit gets no arguments of ours: the command line is the program's.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("loopdeck"));
    QApplication::setApplicationVersion(QStringLiteral(LOOPDECK_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("loopdeck"));

    loopdeck::CSingleCopy instance;
    QString claimError;
    switch (instance.Claim(QString::fromLocal8Bit(qgetenv("DISPLAY")),
                           QString::fromLocal8Bit(commandLine.worksheet.c_str()), claimError)) {
    case loopdeck::CSingleCopy::Role::HandedOver:
        return 0;
    case loopdeck::CSingleCopy::Role::Failed:
        return FailWithBox(claimError);
    case loopdeck::CSingleCopy::Role::First:
        break;
    }
    // Another user's copy, or one of another session, may hold the display.
    loopdeck::CDisplayClaim displayClaim;
    if (!displayClaim.Claim(claimError))
        return FailWithBox(claimError);

    // Without the X server nothing can be released or shown any more: the
    // program ends with the services' message, from the main loop.
    loopdeck::X11Services::SetConnectionLostHandler([](const std::string& message) {
        QMetaObject::invokeMethod(
            qApp,
            [message] {
                std::fprintf(stderr, "loopdeck: %s\n", message.c_str());
                // Nobody can be asked any more; also out of a wait of the
                // engine, which would poll on forever.
                if (g_window) {
                    g_window->Document().KeepForRecovery();
                    g_window->AbandonWaits();
                }
                QCoreApplication::exit(1);
            },
            Qt::QueuedConnection);
    });
    std::unique_ptr<loopdeck::X11Services> services = loopdeck::X11Services::Open(nullptr, error);
    if (!services)
        return FailWithBox(QString::fromStdString(error));

    // Keys that playback holds down come up even when the process dies.
    if (!loopdeck::x11::InstallLastResortRelease(error))
        return FailWithBox(QString::fromStdString(error));

    loopdeck::CSignalNotifier signalNotifier;
    if (!signalNotifier.Install(error))
        return FailWithBox(QString::fromStdString(error));

    // The end-to-end tests read what the window shows from this log; it
    // outlives the window.
    std::unique_ptr<loopdeck::CTestLog> testLog;
    if (const QByteArray logPath = qgetenv("LOOPDECK_TEST_LOG"); !logPath.isEmpty())
        testLog = std::make_unique<loopdeck::CTestLog>(QFile::decodeName(logPath));
    loopdeck::CLoopdeckWindow window(*services);
    g_window = &window;
    std::atexit(KeepWorkAtExit);
    window.SetObserver(testLog.get());
    // $XDG_CONFIG_HOME, or ~/.config where it is unset.
    const QString configFolder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!configFolder.isEmpty())
        window.Document().RememberIn(
            QFile::encodeName(configFolder + QStringLiteral("/loopdeck/last-worksheet")).toStdString());
    services->SetTimerBackend(
        [&window](unsigned id, std::uint32_t intervalMs) { window.Timers().Start(id, intervalMs); },
        [&window](unsigned id) { window.Timers().Stop(id); },
        [&window](unsigned id, std::chrono::steady_clock::time_point moment, std::uint32_t intervalMs) {
            window.Timers().StartAt(id, moment, intervalMs);
        });
    services->SetPauseBackend([&window] { window.WaitBetweenPolls(); });
    // The first key or click after a quiet spell is looked at when it comes.
    services->SetInputTickBackend([&window](unsigned id) { window.Timers().TickSoon(id); });

    QObject::connect(&window, &QDialog::finished, &app, &QCoreApplication::quit);
    // The end of the user's session asks about unsaved macros, when the
    // session manager lets the program ask; Cancel keeps the session going.
    // Without leave to ask, they go to the recovery worksheet.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager& manager) {
                         if (!window.MayEndUserSession([&manager, &window] {
                                 if (manager.allowsInteraction())
                                     return true;
                                 window.Document().KeepForRecovery();
                                 return false;
                             }))
                             manager.cancel();
                         manager.release();
                     });
    QObject::connect(&instance, &loopdeck::CSingleCopy::ComeForward, &window,
                     &loopdeck::CLoopdeckWindow::BringForward);
    QObject::connect(&instance, &loopdeck::CSingleCopy::LoadRequested, &window,
                     [&window](const QString& worksheet) {
                         window.BringForward();
                         window.LoadWorksheetFromOutside(worksheet);
                     });
    // Nothing typed at the lock screen may reach a macro or a hotkey.
    loopdeck::CSessionLockWatch lockWatch;
    QObject::connect(&lockWatch, &loopdeck::CSessionLockWatch::LockedChanged, &window,
                     &loopdeck::CLoopdeckWindow::SetSessionLocked);
    lockWatch.Start();
    QObject::connect(&displayClaim, &loopdeck::CDisplayClaim::Lost, &window, [&window] {
        const QString message = QObject::tr("Another copy of Loopdeck has taken this display over.");
        std::fprintf(stderr, "loopdeck: %s\n", message.toLocal8Bit().constData());
        window.Document().KeepForRecovery();
        window.done(QDialog::Rejected);
        QCoreApplication::exit(1);
    });
    QObject::connect(&signalNotifier, &loopdeck::CSignalNotifier::Received, &window, [&window] {
        // Out of any box or file dialog that is open. Nobody is there to
        // answer a question: the unsaved work goes to the recovery
        // worksheet, which the next start offers back.
        window.Document().KeepForRecovery();
        window.done(QDialog::Rejected);
        QCoreApplication::exit(0);
    });

    // Started and loaded from within the event loop, so that a signal or a
    // lost display ends the program also while a key held at start keeps the
    // engine waiting or a failed load's error box is open. The window shows
    // meanwhile and says what it waits for. The worksheet on the command
    // line, else the one last saved or loaded.
    const QString worksheet = QString::fromLocal8Bit(commandLine.worksheet.c_str());
    QTimer::singleShot(0, &window, [&window, worksheet] {
        if (window.Start())
            window.LoadAtStart(worksheet);
    });
    window.show();
    const int status = app.exec();

    // The window is done with the services' timers and pauses; nothing may
    // reach it as it goes.
    services->SetTimerBackend([](unsigned, std::uint32_t) {}, [](unsigned) {});
    services->SetPauseBackend({});
    services->SetInputTickBackend({});
    return status;
}
