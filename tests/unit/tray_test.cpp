// The notification area's icon as both editions show it: the picture of each
// mode, the tip cut to what Windows holds, the menu's items, and when the
// icon must be drawn again.
#include "document/tray.h"

#include <gtest/gtest.h>

#include <string>

namespace loopdeck::testing {
namespace {

// The mode goes in as a bare number, so these rows pin the numbering as well as the pictures.
// Modes 1 and 2 share the Recording picture, which is why a step from one to the other need not
// redraw it.
TEST(Tray, EachModeHasItsPicture) {
    const struct {
        int mode;
        TrayPicture picture;
    } cases[] = {
        {0, TrayPicture::Idle},    {1, TrayPicture::Recording},  {2, TrayPicture::Recording},
        {3, TrayPicture::Playing}, {4, TrayPicture::HotkeysOff},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrayPictureOf(c.mode), c.picture) << "mode " << c.mode;
}

TEST(Tray, TheTipIsTheStatusLineCutAtAWordToWhatWindowsHolds) {
    // The longest text that still leaves room for the three dots: 124 + 3 = 127 units.
    const std::string a124(124, 'a');
    const std::string euro = "\xE2\x82\xAC";       // one unit, three bytes
    const std::string clef = "\xF0\x9D\x84\x9E";   // two units, four bytes
    // The limit counts UTF-16 units, while the strings hold UTF-8 bytes. Seven euro signs after
    // 120 letters make 127 units in 141 bytes and stay whole; five after 123 letters make 128, so
    // one euro sign is kept, 124 units, and the dots follow. A clef after 126 letters also makes
    // 128, and the cut at 124 drops it entirely.
    const struct {
        const char* name;
        std::string status;
        std::string tip;
    } cases[] = {
        {"short", "Playing Ctrl+F1", "Playing Ctrl+F1"},
        {"empty", "", ""},
        {"exactly 127 units", std::string(127, 'x'), std::string(127, 'x')},
        {"128 units, cut at the last blank", a124 + " bcd", a124 + "..."},
        {"no blank: cut within the word", std::string(200, 'x'), std::string(124, 'x') + "..."},
        {"words: the blank before the one that does not fit",
         std::string(100, 'a') + " " + std::string(30, 'b'), std::string(100, 'a') + "..."},
        {"three-byte characters count once", std::string(120, 'a') + euro + euro + euro + euro +
                                                 euro + euro + euro,
         std::string(120, 'a') + euro + euro + euro + euro + euro + euro + euro},
        {"a character is never split", std::string(123, 'a') + euro + euro + euro + euro + euro,
         std::string(123, 'a') + euro + "..."},
        {"beyond the BMP a character counts twice", std::string(126, 'a') + clef,
         std::string(124, 'a') + "..."},
        {"beyond the BMP, fitting", std::string(123, 'a') + clef + "b",
         std::string(123, 'a') + clef + "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrayTip(c.status), c.tip);
    }
}

TEST(Tray, TheMenuOffersItsCommandsOnlyWhileNoFlowRuns) {
    // The rows cover all four combinations: a running flow alone disables the commands, whatever
    // the hotkeys' state.
    const struct {
        bool hotkeysOn;
        bool flowRunning;
        bool commandsEnabled;
    } cases[] = {{true, false, true}, {false, false, true}, {true, true, false}, {false, true, false}};
    for (const auto& c : cases) {
        const TrayMenuItems items = TrayMenu(c.hotkeysOn, c.flowRunning);
        EXPECT_EQ(items[0].command, TrayCommand::Show);
        EXPECT_STREQ(items[0].text, "Show Loopdeck");
        EXPECT_TRUE(items[0].enabled) << "the window can always be shown";
        EXPECT_EQ(items[1].command, TrayCommand::Hotkeys);
        EXPECT_STREQ(items[1].text, "Hotkeys on");
        // The check mark follows the hotkeys even while a flow has the item disabled.
        EXPECT_EQ(items[1].checked, c.hotkeysOn);
        EXPECT_EQ(items[1].enabled, c.commandsEnabled);
        EXPECT_EQ(items[2].command, TrayCommand::Exit);
        EXPECT_STREQ(items[2].text, "Exit");
        EXPECT_EQ(items[2].enabled, c.commandsEnabled);
        EXPECT_FALSE(items[0].checked || items[2].checked);
    }
}

// The icon is drawn again only when the mode's picture or the tip changes:
// the refresh after every idle tick costs no call to the system.
TEST(Tray, TheIconIsDrawnAgainOnlyWhenItsPictureOrTipChanges) {
    // The only blank comes after 130 letters, past the 124 units a cut can keep, so both lines are
    // cut within the word to the same 124 letters and dots. Only the part cut off differs.
    const std::string longA = std::string(130, 'a') + " one";
    const std::string longB = std::string(130, 'a') + " two";
    const struct {
        const char* step;
        int mode;
        std::string status;
        bool picture;
        bool tip;
    } steps[] = {
        {"the first refresh draws all", 0, "Idle", true, true},
        {"the same again: nothing", 0, "Idle", false, false},
        {"Defining", 1, "Defining", true, true},
        {"Recording has Defining's picture", 2, "Defining", false, false},
        {"the event count goes up", 2, "Recording: 1 event", false, true},
        {"Playing", 3, "Playing", true, true},
        {"hotkeys off", 4, "Off", true, true},
        {"a long line", 0, longA, true, true},
        {"another long line with the same tip", 0, longB, false, false},
    };
    // One state lives through all the steps, so each row's expectation depends on the row before
    // it; reordering or inserting rows changes what counts as a change.
    CTrayState state;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        const CTrayState::Change change = state.Update(s.mode, s.status);
        EXPECT_EQ(change.picture, s.picture);
        EXPECT_EQ(change.tip, s.tip);
        // Checked on steps without a change too: the state must hold the current picture and the
        // cut tip, not the full status line.
        EXPECT_EQ(state.Picture(), TrayPictureOf(s.mode));
        EXPECT_EQ(state.Tip(), TrayTip(s.status));
    }
    // The last step left mode 0 and this same tip, so without Forget the next Update would report
    // no change.
    state.Forget();
    const CTrayState::Change again = state.Update(0, longB);
    EXPECT_TRUE(again.picture && again.tip) << "an icon added anew is drawn whole";
}

} // namespace
} // namespace loopdeck::testing
