// Save and Load on real files: the atomic replacement, failures that name the
// file and the reason, and file names beyond ASCII.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tests/support/engine_test_access.h"
#include "tests/support/fake_platform.h"
#include "tests/support/worksheet_helpers.h"
#include "worksheet/file_io.h"
#include "worksheet/worksheet.h"

namespace loopdeck::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Reads in binary, so that \r\n is compared byte for byte on Windows too. A file that cannot be
// opened gives an empty string, not an error.
std::string Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Binary again, so that Windows does not turn \n into \r\n. An existing file is cut to nothing
// first, and the stream closes on return, so the bytes are in the file before Save or Load looks
// at it.
void Write(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

// The names in a folder, to see that no temporary file stays behind.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(worksheet::PathText(entry.path().filename()));
    // A directory iterator promises no order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

class WorksheetFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // The random number keeps test processes that run at the same time out of each other's
        // folders.
        m_folder = fs::temp_directory_path() / ("loopdeck-ws-test-" + std::to_string(random()));
        fs::create_directories(m_folder);
    }
    void TearDown() override {
        // With an error code remove_all reports a failure there instead of throwing, so a file
        // that cannot be removed does not fail the test.
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    fs::path File(const char* name) const { return m_folder / name; }

    // Declared before the engine, which is built with it: members are made in this order and
    // destroyed in reverse, so the platform outlives the engine.
    FakePlatform fake;
    CMacroEngine engine{fake};
    fs::path m_folder;
};

TEST_F(WorksheetFiles, SaveAndLoadRoundTripUnderANameBeyondAscii) {
    // The u8 literal makes the path take the name as UTF-8 and not in the system's narrow
    // encoding, which on Windows need not have these characters.
    const fs::path file = m_folder / fs::path(u8"Wörk Sheet \u2603 \u4e2d.ws");
    Fill(engine, WorkedExampleSheet());
    const worksheet::Result saved = worksheet::Save(file, engine.ExportWorksheet());
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(Contents(file), kWorkedExample);

    CMacroEngine other(fake);
    other.SetSetupKey(1);
    const worksheet::Result loaded = LoadInto(other, file);
    ASSERT_TRUE(loaded.ok) << loaded.error;
    Sheet expected = WorkedExampleSheet();
    // The macro at index 1 is expected back with the trigger 113 alone; everything else must equal
    // the sheet the first engine was filled from.
    expected.macros[1].keys = {113};
    EXPECT_EQ(Snapshot(other), expected);
}

TEST_F(WorksheetFiles, SaveReplacesTheOldFileAndLeavesNoTemporaryFile) {
    const fs::path file = File("macros.ws");
    Write(file, "old content that is longer than the new one\r\n");
    ASSERT_TRUE(worksheet::Save(file, engine.ExportWorksheet()).ok);
    // An engine without macros writes just its two hotkeys. This is shorter than the old text, so
    // any remainder of that text would show up here.
    EXPECT_EQ(Contents(file), "*144\r\n**145\r\n");
    EXPECT_THAT(Names(m_folder), ::testing::ElementsAre("macros.ws"));
}

#ifndef _WIN32
TEST_F(WorksheetFiles, SaveKeepsThePermissionsOfTheFileItReplaces) {
    const fs::path file = File("private.ws");
    Write(file, "old");
    // Mode 0600, which is narrower than what a new file usually gets, so Save has to carry it over
    // to the replacement.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(worksheet::Save(file, engine.ExportWorksheet()).ok);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(WorksheetFiles, AFailureInTheMiddleOfAWriteLeavesTheOldFileIntact) {
    const fs::path file = File("macros.ws");
    Write(file, kWorkedExample);
    Sheet big{144, 145, {{{17}, {}}}};
    // Even at ten bytes an event this comes to about 1 MB, well past the limit set below.
    for (int i = 0; i < 100000; ++i)
        big.macros[0].events.push_back(Event(65, 1, i, i, 100));
    Fill(engine, big);

    // The file system refuses to let the file grow past 300 kB: the first
    // buffer goes out whole, the second only in part, then the write fails.
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, which Save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = before;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    limited.rlim_cur = 300 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const worksheet::Result result = worksheet::Save(file, engine.ExportWorksheet());
    // The limit and then the handler are put back before any check, so that neither a failed check
    // nor output of the test program itself runs under them.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "cannot write " + worksheet::PathText(file) + ": File too large");
    EXPECT_EQ(Contents(file), kWorkedExample);
    EXPECT_THAT(Names(m_folder), ::testing::ElementsAre("macros.ws"));
}
#endif

TEST_F(WorksheetFiles, AFolderInPlaceOfTheFileIsRefusedWithoutATemporaryFile) {
    const fs::path target = File("taken.ws");
    // The inner folder shows afterwards that nothing in the target was removed.
    fs::create_directories(target / "inside");
    const worksheet::Result result = worksheet::Save(target, engine.ExportWorksheet());
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr("cannot write " + worksheet::PathText(target) + ": "));
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_THAT(Names(m_folder), ::testing::ElementsAre("taken.ws"));
}

#ifndef _WIN32
// --- where Save writes, and what the replacement keeps ---------------------------

struct SaveCase {
    // Ends the test's name, by way of the lambda that closes the list of cases.
    const char* name;
    // Makes the files in `folder`; returns the path that Save is given.
    std::function<fs::path(const fs::path& folder)> setUp;
    const char* error; // empty: the save succeeds; else a part of its message
    // After a successful save: the file that must hold the new content.
    const char* written;
    // Checks on the folder afterwards (links kept, names, owners).
    std::function<void(const fs::path& folder)> check;
};

class WorksheetSaveTargets : public WorksheetFiles,
                             public ::testing::WithParamInterface<SaveCase> {};

constexpr const char* kOld = "old content\r\n";
constexpr const char* kNew = "*144\r\n**145\r\n";
// 252 letters and .ws make 255 bytes, the longest file name that common Linux file systems take. A
// temporary name made by adding to this one would be too long. The string lives as long as the
// program, so the case below can keep its c_str().
const std::string kLongName = std::string(255 - 3, 'n') + ".ws";

TEST_P(WorksheetSaveTargets, WriteTheFileThePathFinallyNames) {
    const SaveCase& c = GetParam();
    const fs::path path = c.setUp(m_folder);
    const worksheet::Result result = worksheet::Save(path, engine.ExportWorksheet());
    if (*c.error != '\0') {
        EXPECT_FALSE(result.ok);
        EXPECT_THAT(result.error, HasSubstr(c.error));
        // The message names the path that Save was given, also where that is a link to something
        // else.
        EXPECT_THAT(result.error, HasSubstr(worksheet::PathText(path)));
    } else {
        ASSERT_TRUE(result.ok) << result.error;
        // Empty for the device case, where there is nothing to read back.
        if (*c.written != '\0') {
            EXPECT_EQ(Contents(m_folder / c.written), kNew);
        }
    }
    // Searches subfolders too, since a temporary file could be left beside the link's target and
    // not beside the link.
    for (const auto& entry : fs::recursive_directory_iterator(m_folder))
        EXPECT_THAT(entry.path().filename().string(), ::testing::Not(HasSubstr(".tmp")));
    // A case that gives nullptr has an empty function here, and calling that would throw.
    if (c.check)
        c.check(m_folder);
}

// A device has to be written as it stands: putting a new file in its place would turn /dev/null
// into a regular file. The other cases stay within the test's own folder, which each function gets
// as f.
INSTANTIATE_TEST_SUITE_P(
    Worksheet, WorksheetSaveTargets,
    ::testing::Values(
        SaveCase{"ThroughALinkChain",
                 [](const fs::path& f) {
                     fs::create_directories(f / "real");
                     Write(f / "real" / "macros.ws", kOld);
                     // A relative target counts from the folder of the link, not from the working
                     // directory; the second link is absolute, so the chain covers both kinds.
                     fs::create_symlink("real/macros.ws", f / "first.ws");
                     fs::create_symlink(f / "first.ws", f / "second.ws");
                     return f / "second.ws";
                 },
                 "", "real/macros.ws",
                 [](const fs::path& f) {
                     // A rename onto the path as given would have put a regular file in place of
                     // second.ws.
                     EXPECT_TRUE(fs::is_symlink(f / "first.ws"));
                     EXPECT_TRUE(fs::is_symlink(f / "second.ws"));
                     EXPECT_THAT(Names(f / "real"), ::testing::ElementsAre("macros.ws"));
                 }},
        SaveCase{"ADanglingLinkMakesTheFileItNames",
                 [](const fs::path& f) {
                     // The target does not exist yet, so the save has to create it beside the
                     // link.
                     fs::create_symlink("new.ws", f / "link.ws");
                     return f / "link.ws";
                 },
                 "", "new.ws",
                 [](const fs::path& f) { EXPECT_TRUE(fs::is_symlink(f / "link.ws")); }},
        SaveCase{"ALinkLoopFails",
                 [](const fs::path& f) {
                     fs::create_symlink("b.ws", f / "a.ws");
                     fs::create_symlink("a.ws", f / "b.ws");
                     return f / "a.ws";
                 },
                 "Too many levels of symbolic links", "", nullptr},
        SaveCase{"ALinkIntoAMissingFolderFails",
                 [](const fs::path& f) {
                     fs::create_symlink("gone/new.ws", f / "link.ws");
                     return f / "link.ws";
                 },
                 "does not exist", "", nullptr},
        SaveCase{"ADeviceIsWrittenDirectly", [](const fs::path&) { return fs::path("/dev/null"); },
                 "", "", [](const fs::path&) { EXPECT_TRUE(fs::is_character_file("/dev/null")); }},
        SaveCase{"AReadOnlyFileIsRefusedEvenForRoot",
                 [](const fs::path& f) {
                     Write(f / "locked.ws", kOld);
                     // Mode 0440. Root could open the file for writing all the same, so the
                     // refusal has to come from the mode bits and not from a failed open.
                     fs::permissions(f / "locked.ws",
                                     fs::perms::owner_read | fs::perms::group_read);
                     return f / "locked.ws";
                 },
                 "the file is read-only", "",
                 [](const fs::path& f) { EXPECT_EQ(Contents(f / "locked.ws"), kOld); }},
        SaveCase{"HardLinksAllSeeTheNewContent",
                 [](const fs::path& f) {
                     // Longer than the new content, so writing in place must also cut the file:
                     // otherwise x's would follow the hotkeys.
                     Write(f / "one.ws", std::string(1000, 'x'));
                     fs::create_hard_link(f / "one.ws", f / "two.ws");
                     return f / "one.ws";
                 },
                 "", "two.ws",
                 [](const fs::path& f) {
                     EXPECT_EQ(Contents(f / "one.ws"), kNew);
                     // A replacement by rename would have left one.ws as a separate file with a
                     // count of 1.
                     EXPECT_EQ(fs::hard_link_count(f / "one.ws"), 2u);
                 }},
        SaveCase{"ANameAtTheSystemsLimit",
                 [](const fs::path& f) {
                     Write(f / kLongName, kOld);
                     return f / kLongName;
                 },
                 "", kLongName.c_str(), nullptr},
        SaveCase{"OwnerGroupAndModeAreKept",
                 [](const fs::path& f) {
                     Write(f / "theirs.ws", kOld);
                     EXPECT_EQ(chown((f / "theirs.ws").c_str(), 65534, 65534), 0);
                     // Set after the owner, because chown can clear the set-group-ID bit, the
                     // 02000 in this mode.
                     EXPECT_EQ(chmod((f / "theirs.ws").c_str(), 02640), 0);
                     return f / "theirs.ws";
                 },
                 "", "theirs.ws",
                 [](const fs::path& f) {
                     struct stat st {};
                     ASSERT_EQ(stat((f / "theirs.ws").c_str(), &st), 0);
                     if (geteuid() == 0) {
                         EXPECT_EQ(st.st_uid, 65534u);
                         EXPECT_EQ(st.st_gid, 65534u);
                         // The mask drops the file type, which st_mode holds as well, and keeps
                         // the set-ID bits.
                         EXPECT_EQ(st.st_mode & 07777, 02640u);
                     }
                 }}),
    [](const auto& test) { return std::string(test.param.name); });
#endif

TEST_F(WorksheetFiles, SaveIntoAMissingFolderNamesTheFileAndTheReason) {
    const fs::path file = m_folder / "missing" / "macros.ws";
    const worksheet::Result result = worksheet::Save(file, engine.ExportWorksheet());
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr("cannot write " + worksheet::PathText(file) + ": "));
    // Some reason must follow the colon; its wording is left to the system.
    EXPECT_GT(result.error.size(), ("cannot write " + worksheet::PathText(file) + ": ").size());
    // The missing folder was not created either.
    EXPECT_THAT(Names(m_folder), IsEmpty());
}

TEST_F(WorksheetFiles, LoadThatCannotOpenItsFileChangesNothingEvenWhilePlaying) {
    Fill(engine, {20, 21, {{{18}, {Event(66, 1, 0, 0, 0)}}}});
    // Sets up a playback in progress by hand: a current macro, the playing flag and key 65 held
    // down. A load that stopped playback before opening its file would change these.
    Inside(engine).m_pCurMacro = std::make_unique<CMacro>(KeySlots{17});
    Inside(engine).m_bPlaying = true;
    Inside(engine).m_pressedKeys = {65};
    const Sheet before = Snapshot(engine);

    // One path that does not exist and one that does but is a folder.
    for (const fs::path& file : {File("missing.ws"), m_folder}) {
        const worksheet::Result result = LoadInto(engine, file);
        EXPECT_FALSE(result.ok);
        EXPECT_THAT(result.error, HasSubstr("cannot open " + worksheet::PathText(file) + ": "));
        EXPECT_EQ(Snapshot(engine), before);
        EXPECT_TRUE(Inside(engine).m_bPlaying);
        EXPECT_NE(Inside(engine).m_pCurMacro, nullptr);
        // No key event reached the platform, so the held key 65 was not released.
        EXPECT_THAT(fake.LogOf({"key"}), IsEmpty());
    }
}

// Refusals that the test machine cannot produce on demand: a full disk must
// never lead to writing in place, and a failed ReplaceFileW that may have
// removed the old file must still move the new one into place.
TEST(WorksheetSaveDecisions, FallBackOnlyWhereNothingCanBeLost) {
#ifdef _WIN32
    const unsigned long refused = ERROR_ACCESS_DENIED, full = ERROR_DISK_FULL;
#else
    const unsigned long refused = EACCES, full = ENOSPC;
    EXPECT_TRUE(worksheet::MayWriteInPlace(EPERM, true));
    // With the quota used up, a write in place could fail after the old content was cut. A
    // read-only file system would refuse that write just the same.
    EXPECT_FALSE(worksheet::MayWriteInPlace(EDQUOT, true));
    EXPECT_FALSE(worksheet::MayWriteInPlace(EROFS, true));
#endif
    EXPECT_TRUE(worksheet::MayWriteInPlace(refused, true));
    // The same error with false gives the opposite answer, so the error code alone does not
    // decide.
    EXPECT_FALSE(worksheet::MayWriteInPlace(refused, false));
    EXPECT_FALSE(worksheet::MayWriteInPlace(full, true));

    // The codes are plain numbers because these checks also run where windows.h is not included.
    EXPECT_TRUE(worksheet::MustMoveAfterFailedReplace(1176));  // ERROR_UNABLE_TO_MOVE_REPLACEMENT
    EXPECT_TRUE(worksheet::MustMoveAfterFailedReplace(2));     // ERROR_FILE_NOT_FOUND
    EXPECT_FALSE(worksheet::MustMoveAfterFailedReplace(5));    // ERROR_ACCESS_DENIED
    EXPECT_FALSE(worksheet::MustMoveAfterFailedReplace(1177)); // ..._2: the old file was kept
    EXPECT_FALSE(worksheet::MustMoveAfterFailedReplace(32));   // ERROR_SHARING_VIOLATION
}

#ifndef _WIN32
// Devices and FIFOs would be read without end or block the program: they are
// refused at once, before anything changes.
TEST_F(WorksheetFiles, LoadRefusesWhatIsNoRegularFile) {
    // Nothing opens this FIFO for writing, so an ordinary open for reading would wait without end.
    const fs::path fifo = File("fifo.ws");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Differs from the 144 an engine starts with, so a load that reset the hotkeys would be seen.
    Inside(engine).m_nSetupKey = 20;
    // /dev/zero has no end, while /dev/null reads as empty and could pass for an empty worksheet.
    for (const fs::path& file : {fs::path("/dev/zero"), fs::path("/dev/null"), fifo}) {
        const worksheet::Result result = LoadInto(engine, file);
        EXPECT_FALSE(result.ok) << file;
        EXPECT_EQ(result.error,
                  "cannot open " + worksheet::PathText(file) + ": not a regular file");
        EXPECT_EQ(Inside(engine).m_nSetupKey, 20);
    }
}
#endif

#ifdef _WIN32
// The read-only attribute binds every user, as editors treat it; a file with
// two names is written in place so that both see the new content.
TEST_F(WorksheetFiles, WindowsReadOnlyFilesAreRefusedAndHardLinksWrittenInPlace) {
    const fs::path locked = File("locked.ws");
    Write(locked, "old");
    ASSERT_TRUE(SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY));
    const worksheet::Result refused = worksheet::Save(locked, engine.ExportWorksheet());
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error,
              "cannot write " + worksheet::PathText(locked) + ": the file is read-only");
    // Taken off again so that the attribute cannot hinder the removal of the folder.
    SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(Contents(locked), "old");

    const fs::path one = File("one.ws"), two = File("two.ws");
    Write(one, std::string(1000, 'x'));
    // Not every file system has hard links; without them the rest of the test has nothing to show.
    if (!CreateHardLinkW(two.c_str(), one.c_str(), nullptr))
        GTEST_SKIP() << "no hard links here";
    const worksheet::Result saved = worksheet::Save(one, engine.ExportWorksheet());
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(Contents(one), "*144\r\n**145\r\n");
    // The second name shows the new content only if the file itself was written, not replaced.
    EXPECT_EQ(Contents(two), "*144\r\n**145\r\n");
}

TEST_F(WorksheetFiles, LoadRefusesAFileThatAnotherProgramHoldsOpenForWriting) {
    const fs::path file = File("busy.ws");
    Write(file, "*20\r\n");
    // This handle shares both reading and writing, so it does not itself keep a reader out. The
    // refusal has to come from the loading side, which must not share the file with a writer.
    HANDLE writer = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    const worksheet::Result result = LoadInto(engine, file);
    // Closed before the checks, so that the open handle cannot get in the way of removing the
    // folder.
    CloseHandle(writer);
    EXPECT_FALSE(result.ok);
    // Still the starting value and not the 20 in the file.
    EXPECT_EQ(Inside(engine).m_nSetupKey, 144);
}
#endif

} // namespace
} // namespace loopdeck::testing
