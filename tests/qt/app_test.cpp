// The parts of the Linux program around its window: the key-name table, the
// command line, the timers on the event loop, the termination signals, the
// one copy per display and the worksheet's MIME type.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/linux/command_line.h"
#include "app/linux/signal_notifier.h"
#include "app/linux/single_copy.h"
#include "platform/x11/timers.h"
#include "tests/qt/qt_test_support.h"
#include "tests/support/fake_platform.h"
#include "tests/support/worksheet_exchange.h"
#include "ui/qt/loopdeck_window.h"
#include "worksheet/worksheet.h"

namespace loopdeck::testing {
namespace {

// Checks the program's outer parts against real system facilities where that matters: the Qt event
// loop, raised signals, sockets in a temporary runtime folder and a MIME database built on the
// spot. Results that arrive through an event loop are awaited with WaitFor before they are
// compared. The single-copy tests share a fixture that redirects XDG_RUNTIME_DIR, and one of them
// runs the first copy on a second thread. The packaging test starts this same executable again,
// with an environment variable telling the child which half to run.
struct CommandLineCase {
    std::vector<const char*> args;
    CommandLine::Action action;
    const char* worksheet;
    const char* error;
};

TEST(CommandLineTest, ReadsOneWorksheetAndTheTwoOptions) {
    using A = CommandLine::Action;
    // Worksheet and error are compared for each action, so the table also fixes what remains
    // beside a result: "macros.ws --version" keeps the name, and "a.ws b.ws" reports the error
    // with a.ws still in place. After "--" an argument is a name even if it starts with a dash; a
    // lone "-" is a name without it.
    const CommandLineCase cases[] = {
        {{}, A::Run, "", ""},
        {{"macros.ws"}, A::Run, "macros.ws", ""},
        {{"--help"}, A::Help, "", ""},
        {{"-h"}, A::Help, "", ""},
        {{"--version"}, A::Version, "", ""},
        {{"macros.ws", "--version"}, A::Version, "macros.ws", ""},
        {{"--", "--help"}, A::Run, "--help", ""},
        {{"--", "-"}, A::Run, "-", ""},
        {{"-"}, A::Run, "-", ""},
        {{"--verbose"}, A::UsageError, "", "unknown option --verbose"},
        {{"-platform", "xcb"}, A::UsageError, "", "unknown option -platform"},
        {{"a.ws", "b.ws"}, A::UsageError, "a.ws", "only one worksheet can be loaded"},
        {{""}, A::UsageError, "", "the worksheet's name is empty"},
    };
    for (const CommandLineCase& c : cases) {
        // The parser expects the program's name in front, as main receives it, so the empty case
        // is passed with argc 1.
        std::vector<const char*> argv{"loopdeck"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const CommandLine parsed = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        std::string joined;
        // Names the failing case in the output, since all of them run through the same
        // expectations.
        for (const char* a : c.args)
            joined += std::string(a) + " ";
        SCOPED_TRACE(joined);
        EXPECT_EQ(parsed.action, c.action);
        EXPECT_EQ(parsed.worksheet, c.worksheet);
        EXPECT_EQ(parsed.error, c.error);
    }
    EXPECT_NE(HelpText().find("usage: loopdeck [WORKSHEET]"), std::string::npos);
}

TEST(QtTimersTest, TicksByIdUntilStoppedAndReArmsWithTheNewInterval) {
    CQtTimers timers;
    std::vector<unsigned> ticks;
    timers.SetTick([&](unsigned id) { ticks.push_back(id); });
    timers.Start(TIMER_RECORD, 10);
    timers.Start(TIMER_IDLE, 500);
    EXPECT_TRUE(timers.IsRunning(TIMER_RECORD));
    EXPECT_EQ(timers.Interval(TIMER_IDLE), 500u);
    EXPECT_FALSE(timers.IsRunning(TIMER_PLAY));
    // At 10 ms the record timer has ticked several times long before the idle timer's 500 ms are
    // over, which is why the first entry must be TIMER_RECORD.
    ASSERT_TRUE(WaitFor([&] { return ticks.size() >= 3; }));
    EXPECT_EQ(ticks[0], TIMER_RECORD);

    timers.Stop(TIMER_RECORD);
    timers.Stop(TIMER_PLAY); // not running: harmless
    EXPECT_FALSE(timers.IsRunning(TIMER_RECORD));
    // A stopped timer reports 0, not the interval it last had.
    EXPECT_EQ(timers.Interval(TIMER_RECORD), 0u);

    // A play timer re-armed from its own tick, as the play tick does.
    ticks.clear();
    std::vector<unsigned> order;
    timers.SetTick([&](unsigned id) {
        order.push_back(id);
        if (id == TIMER_PLAY) {
            // Stopping and starting inside the callback checks that a timer survives being changed
            // while its own tick is being delivered. Had the re-arming failed, the play timer
            // would tick no more and the wait for four entries would depend on the idle timer,
            // which is still running.
            timers.Stop(TIMER_PLAY);
            timers.Start(TIMER_PLAY, 5);
        }
    });
    timers.Start(TIMER_PLAY, 5);
    ASSERT_TRUE(WaitFor([&] { return order.size() >= 4; }));
    timers.StopAll();
    EXPECT_FALSE(timers.IsRunning(TIMER_IDLE));
    EXPECT_FALSE(timers.IsRunning(TIMER_PLAY));
    // Armed for a moment, from its own tick as the play tick does, once
    // within the precise wait and once beyond it: no tick comes before its
    // moment, and the timer reports the interval it was given.
    using std::chrono::steady_clock;
    steady_clock::time_point moment;
    const auto armAt = [&](std::chrono::milliseconds ahead) {
        // The moment is kept outside the lambda so that the tick can compare the clock with the
        // time it was armed for.
        moment = steady_clock::now() + ahead;
        timers.StartAt(TIMER_PLAY, moment, 7);
    };
    int playTicks = 0;
    int early = 0;
    timers.SetTick([&](unsigned id) {
        if (id != TIMER_PLAY)
            return;
        // This has to come before armAt, which overwrites the moment with that of the next tick.
        early += steady_clock::now() < moment ? 1 : 0;
        timers.Stop(TIMER_PLAY);
        // The count is raised first, so tick 1 arms 1 ms ahead, tick 2 arms 6 ms ahead, and so on
        // in turn.
        armAt(std::chrono::milliseconds(++playTicks % 2 != 0 ? 1 : 6));
    });
    armAt(std::chrono::milliseconds(4));
    // The third argument of StartAt is what Interval reports: 7, although the moment is only 4 ms
    // away.
    EXPECT_EQ(timers.Interval(TIMER_PLAY), 7u);
    ASSERT_TRUE(WaitFor([&] { return playTicks >= 6; }));
    timers.StopAll();
    EXPECT_EQ(early, 0);
    // A delay beyond what a QTimer takes is clamped, not wrapped to a short one.
    timers.Start(TIMER_PLAY, 0xFFFFFFFFu);
    // A QTimer interval is a signed int of milliseconds. 0xFFFFFFFF would turn into -1 there; the
    // largest value that fits is 0x7FFFFFFF, about 24.8 days.
    EXPECT_EQ(timers.Interval(TIMER_PLAY), 0x7FFFFFFFu);
    timers.StopAll();
}

TEST(SignalPathTest, EachTerminationSignalEndsTheWindowAsClosingItDoes) {
    CSignalNotifier notifier;
    std::string error;
    // Must succeed before anything is raised: with the default handling, the first SIGTERM would
    // end the test process itself.
    ASSERT_TRUE(notifier.Install(error)) << error;
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        // Declared before the window that is built on it, so it is destroyed after the window.
        // Both are new in each round, while the notifier serves all three signals.
        FakePlatform fake;
        CLoopdeckWindow window(fake);
        fake.Attach(&window.Engine());
        window.Start();
        window.show();
        // The window is the connection's context, so the connection ends with it. Otherwise the
        // second round's signal would also call the lambda of the first round's destroyed window.
        QObject::connect(&notifier, &CSignalNotifier::Received, &window,
                         [&window] { window.done(QDialog::Rejected); });

        // A playing macro that holds Shift down.
        LoadBytesInto(window.Engine(),
                      "*144\r\n**145\r\n***17\r\n16,1,0,0,1000\r\n16,0,0,0,10\r\n");
        fake.Press(17);
        fake.Advance(510);
        fake.Release(17);
        fake.Advance(560);
        ASSERT_TRUE(window.Engine().IsPlaying());
        // Establishes that key 16 is held at this point; without that, the empty list after the
        // signal would prove nothing about its release.
        ASSERT_EQ(fake.SynthesisedDown(), std::vector<KeyCode>{16});

        ASSERT_EQ(std::raise(number), 0);
        // The window closes by way of the event loop, so its end is awaited rather than expected
        // as soon as raise returns.
        EXPECT_TRUE(WaitFor([&] { return !window.isVisible(); }));
        EXPECT_TRUE(fake.SynthesisedDown().empty());
        EXPECT_TRUE(fake.RunningTimers().empty());
    }
}

TEST(SingleCopyTest, DisplayKeysIgnoreTheScreenAndStaySafeAsFileNames) {
    // The screen number after the dot is dropped, so ":0" and ":0.0" meet in one key, and a host
    // of "unix" counts as none. Colons and slashes become underscores: "../x:0" turns into
    // ".._x_0", which can't lead out of the folder.
    const std::pair<const char*, const char*> cases[] = {
        {":0", "_0"},
        {":0.0", "_0"},
        {":1.2", "_1"},
        {"unix:0", "_0"},
        {"localhost:10.0", "localhost_10"},
        {"../x:0", ".._x_0"},
        {"", "_"},
    };
    for (const auto& [display, key] : cases)
        EXPECT_EQ(CSingleCopy::DisplayKey(display), key) << display;
}

// The first copy, on a thread of its own with its own event loop, as if in
// another process.
class FirstCopy : public QThread {
public:
    explicit FirstCopy(QString display) : m_display(std::move(display)) {}
    CSingleCopy::Role role = CSingleCopy::Role::Failed;
    QString error;
    QStringList requests;
    // Set after role and error are written. The test's thread reads those two only once it has
    // seen true, so they need no lock.
    std::atomic<bool> ready{false};
    // Guards requests, which this thread fills while the test's thread is polling its size.
    QMutex mutex;

protected:
    void run() override {
        // Created inside run so that it belongs to the new thread, whose event loop then serves
        // it. The QThread object itself belongs to the thread that made it.
        CSingleCopy instance;
        role = instance.Claim(m_display, {}, error);
        QObject::connect(&instance, &CSingleCopy::ComeForward, [this] {
            QMutexLocker lock(&mutex);
            requests << "forward";
        });
        QObject::connect(&instance, &CSingleCopy::LoadRequested, [this](const QString& path) {
            QMutexLocker lock(&mutex);
            requests << "load " + path;
        });
        ready = true;
        // Any other role has nothing to serve, so the thread ends and the test reports the role
        // and the error.
        if (role == CSingleCopy::Role::First)
            exec();
    }

private:
    QString m_display;
};

class SingleCopyFolder : public ::testing::Test {
protected:
    SingleCopyFolder() : m_saved(qgetenv("XDG_RUNTIME_DIR")) {
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    // The body runs before the members are destroyed, so the variable stops naming the temporary
    // folder before that folder is removed.
    ~SingleCopyFolder() override { qputenv("XDG_RUNTIME_DIR", m_saved); }
    QTemporaryDir runtime;

private:
    QByteArray m_saved;
};

TEST_F(SingleCopyFolder, ALaterStartHandsItsRequestToTheFirstCopy) {
    FirstCopy first(":42");
    first.start();
    ASSERT_TRUE(WaitFor([&] { return first.ready.load(); }));
    ASSERT_EQ(first.role, CSingleCopy::Role::First) << first.error.toStdString();

    // The socket is the user's alone.
    const QString socketPath = runtime.filePath("loopdeck-display_42.socket");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(socketPath).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // Masks the bits of group and others: a mode of 0700 gives 0, while 0755 would give 055.
    EXPECT_EQ(info.st_mode & 077, 0u);

    QString error;
    {
        CSingleCopy later;
        // ":42.0" has the same key as ":42", so this start finds the running copy despite the
        // different spelling.
        EXPECT_EQ(later.Claim(":42.0", {}, error), CSingleCopy::Role::HandedOver)
            << error.toStdString();
    }
    {
        // A relative name reaches the first copy as the later start saw it.
        CSingleCopy later;
        EXPECT_EQ(later.Claim(":42", "some dir/macros.ws", error),
                  CSingleCopy::Role::HandedOver)
            << error.toStdString();
    }
    {
        // Another display is another copy's.
        CSingleCopy other;
        EXPECT_EQ(other.Claim(":43", {}, error), CSingleCopy::Role::First);
    }
    // HandedOver tells what the later start did, not that the first copy's thread has already run
    // its handlers, so both entries are awaited under the lock.
    ASSERT_TRUE(WaitFor([&] {
        QMutexLocker lock(&first.mutex);
        return first.requests.size() == 2;
    }));
    first.quit();
    // After wait the thread has left run and its CSingleCopy is destroyed. That makes it possible
    // to read requests without the lock and to claim the display again below.
    first.wait();
    EXPECT_EQ(
        first.requests,
        (QStringList{"forward", "load " + QDir::current().absoluteFilePath("some dir/macros.ws")}));
    // Gone with the first copy: the next start is the first again.
    CSingleCopy next;
    EXPECT_EQ(next.Claim(":42", {}, error), CSingleCopy::Role::First) << error.toStdString();
}

TEST_F(SingleCopyFolder, ASocketLeftByACopyThatDiedDoesNotStopTheNextStart) {
    // An ordinary empty file at the socket's path plays the leftover: as with a dead copy's
    // socket, nobody answers behind it. The name must match the key of ":7", or the claim would
    // not meet the file at all.
    QFile stale(runtime.filePath("loopdeck-display_7.socket"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    CSingleCopy instance;
    QString error;
    EXPECT_EQ(instance.Claim(":7", {}, error), CSingleCopy::Role::First) << error.toStdString();
}

TEST_F(SingleCopyFolder, ARuntimeFolderOthersMayEnterIsNotUsed) {
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0755);
    QString error;
    // The fixture's folder has just been opened to 0755. The function is expected to fall back to
    // another folder instead of failing, and that one must be the user's own and closed to others.
    const QString folder = CSingleCopy::RuntimeFolder(error);
    EXPECT_NE(folder, runtime.path());
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link would be judged by its own owner and
    // mode, not by its target's.
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, ::getuid());
    EXPECT_EQ(info.st_mode & 077, 0u);
}

// The MIME type as a desktop sees it once the package's XML is installed:
// a database built from it alone, read in a process of its own (Qt reads
// the database once per process).
TEST(PackagingTest, WorksheetsAreRecognisedByNameAndByTheirFirstLines) {
    const QString updater = QStandardPaths::findExecutable("update-mime-database");
    if (updater.isEmpty())
        GTEST_SKIP() << "update-mime-database is not installed";
    // The child's half. It returns before the code that starts a process, so the child does not
    // start another.
    if (qEnvironmentVariableIsSet("LOOPDECK_MIME_CHILD")) {
        QMimeDatabase db;
        const QByteArray folder = qgetenv("LOOPDECK_MIME_CHILD");
        // MatchExtension goes by the name alone, so any.ws need not exist.
        EXPECT_EQ(db.mimeTypeForFile(folder + "/any.ws", QMimeDatabase::MatchExtension).name(),
                  "application/x-loopdeck-worksheet");
        EXPECT_EQ(db.mimeTypeForData(QByteArray("*144\r\n**145\r\n***17,112\r\n")).name(),
                  "application/x-loopdeck-worksheet");
        EXPECT_EQ(db.mimeTypeForData(QByteArray("*9\r\n**145\r\n")).name(),
                  "application/x-loopdeck-worksheet");
        // A leading asterisk is not enough: without digits behind it, the text must not be taken
        // for a worksheet.
        EXPECT_NE(db.mimeTypeForData(QByteArray("*bold* text\r\n")).name(),
                  "application/x-loopdeck-worksheet");
        return;
    }
    QTemporaryDir data;
    // update-mime-database takes the mime folder as its argument and reads the XML files from the
    // packages folder below it.
    QDir(data.path()).mkpath("mime/packages");
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(LOOPDECK_SOURCE_DIR "/packaging/linux/loopdeck-worksheet.xml"),
                    data.filePath("mime/packages/loopdeck-worksheet.xml")));
    QProcess update;
    update.setProcessChannelMode(QProcess::MergedChannels);
    update.start(updater, {data.filePath("mime")});
    ASSERT_TRUE(update.waitForFinished(60000));
    ASSERT_EQ(update.exitCode(), 0) << update.readAll().toStdString();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The new database comes first in the search path, ahead of the system's own data.
    env.insert("XDG_DATA_DIRS", data.path() + ":/usr/share");
    env.insert("LOOPDECK_MIME_CHILD", data.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter limits the child to this one test. A failed expectation there shows here as a
    // non-zero exit code, with the child's merged output as the message.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=PackagingTest.WorksheetsAreRecognisedByNameAndByTheirFirstLines"});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}

} // namespace
} // namespace loopdeck::testing
