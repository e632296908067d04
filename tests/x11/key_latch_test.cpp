// The latch under raw event streams: taps between two questions, held keys,
// repeated releases, and snapshots of the server's state.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/x11/key_latch.h"

namespace loopdeck::x11 {
namespace {

constexpr KeyCode kA[] = {65};
constexpr KeyCode kCtrl[] = {17, 162};
constexpr std::uint8_t kKeyA[] = {38};
constexpr std::uint8_t kKeyCtrl[] = {37};

std::uint16_t StateOfA(KeyLatch& latch) {
    return latch.State(65, kKeyA, 0);
}

std::array<std::uint8_t, 32> KeymapWith(std::initializer_list<unsigned> down) {
    std::array<std::uint8_t, 32> keymap{};
    for (unsigned kc : down) {
        keymap[kc / 8] = static_cast<std::uint8_t>(keymap[kc / 8] | (1u << (kc % 8)));
    }
    return keymap;
}

TEST(KeyLatch, TapBetweenTwoQuestionsReadsDownOnce) {
    KeyLatch latch;
    EXPECT_EQ(StateOfA(latch), 0);
    EXPECT_FALSE(latch.KeyEvent(38, true, 1, kA));
    EXPECT_FALSE(latch.KeyEvent(38, false, 1, kA));
    EXPECT_EQ(StateOfA(latch), 1); // only the pressed-since bit
    EXPECT_EQ(StateOfA(latch), 0);
}

TEST(KeyLatch, HeldKeyReadsDownUntilReleased) {
    KeyLatch latch;
    latch.KeyEvent(38, true, 1, kA);
    EXPECT_EQ(StateOfA(latch), 0x8001);
    EXPECT_EQ(StateOfA(latch), 0x8000);
    latch.KeyEvent(38, false, 1, kA);
    EXPECT_EQ(StateOfA(latch), 0);
}

TEST(KeyLatch, OneKeyLatchesEveryCodeItReadsAs) {
    KeyLatch latch;
    latch.KeyEvent(37, true, 1, kCtrl);
    latch.KeyEvent(37, false, 1, kCtrl);
    // Asking about Ctrl leaves the bit of Left Ctrl alone, as on Windows.
    EXPECT_EQ(latch.State(17, kKeyCtrl, 0), 1);
    EXPECT_EQ(latch.State(162, kKeyCtrl, 0), 1);
    EXPECT_EQ(latch.State(17, kKeyCtrl, 0), 0);
}

TEST(KeyLatch, EitherKeyOfACodeHoldsItDown) {
    KeyLatch latch;
    const std::uint8_t shifts[] = {50, 62};
    latch.KeyEvent(62, true, 1, {});
    EXPECT_EQ(latch.State(16, shifts, 0), 0x8000);
    latch.KeyEvent(62, false, 1, {});
    EXPECT_EQ(latch.State(16, shifts, 0), 0);
}

TEST(KeyLatch, RepeatedReleaseStaysUpAndAsksForASnapshot) {
    KeyLatch latch;
    latch.KeyEvent(38, true, 1, kA);
    EXPECT_FALSE(latch.KeyEvent(38, false, 1, kA));
    EXPECT_TRUE(latch.KeyEvent(38, false, 1, kA)); // the repeat
    EXPECT_TRUE(latch.KeyEvent(38, false, 1, kA));
    EXPECT_EQ(StateOfA(latch), 1);
    EXPECT_EQ(StateOfA(latch), 0); // not wrapped below zero into "down"
    latch.KeyEvent(38, true, 1, kA);
    latch.KeyEvent(38, false, 1, kA);
    EXPECT_FALSE(latch.IsKeyDown(38)); // one release still takes one press away
}

TEST(KeyLatch, PressOfAKeyAlreadyDownAsksForASnapshot) {
    KeyLatch latch;
    EXPECT_FALSE(latch.KeyEvent(38, true, 1, kA));
    EXPECT_TRUE(latch.KeyEvent(38, true, 1, kA));
}

TEST(KeyLatch, SnapshotReplacesTheCounts) {
    KeyLatch latch;
    latch.KeyEvent(38, true, 1, kA);
    latch.KeyEvent(38, true, 2, kA); // a release went missing
    latch.ResyncKeys(KeymapWith({}), 3);
    EXPECT_EQ(StateOfA(latch), 1); // the press is still reported once
    EXPECT_EQ(StateOfA(latch), 0);

    latch.ResyncKeys(KeymapWith({38, 255}), 4); // held at start
    EXPECT_EQ(StateOfA(latch), 0x8000);
    EXPECT_TRUE(latch.IsKeyDown(255));
    EXPECT_FALSE(latch.IsKeyDown(37));
}

TEST(KeyLatch, EventsTheSnapshotAlreadyHoldsOnlyLatch) {
    // The server answered the snapshot request (serial 10) with 38 down; the
    // press that put it down was sent before the answer (serial 9) and read
    // after it. Counting it again would leave the key down after its release.
    KeyLatch latch;
    latch.ResyncKeys(KeymapWith({38}), 10);
    EXPECT_FALSE(latch.KeyEvent(38, true, 9, kA));
    EXPECT_EQ(StateOfA(latch), 0x8001);
    EXPECT_FALSE(latch.KeyEvent(38, false, 10, kA));
    EXPECT_EQ(StateOfA(latch), 0);

    // A release before the snapshot, of a key the snapshot shows down, is no
    // repeat either: the key went down again before the answer.
    latch.ResyncKeys(KeymapWith({38}), 20);
    EXPECT_FALSE(latch.KeyEvent(38, false, 19, kA));
    EXPECT_EQ(StateOfA(latch), 0x8000);
}

TEST(KeyLatch, ButtonsCountLikeKeys) {
    KeyLatch latch;
    constexpr KeyCode kRight[] = {2};
    latch.ButtonEvent(3, true, 1, kRight);
    EXPECT_EQ(latch.State(2, {}, 3), 0x8001);
    latch.ButtonEvent(3, false, 1, kRight);
    EXPECT_EQ(latch.State(2, {}, 3), 0);
    EXPECT_TRUE(latch.ButtonEvent(3, false, 1, kRight));

    latch.ResyncButtons(1u << 3, 5);
    EXPECT_EQ(latch.State(2, {}, 3), 0x8000);
    EXPECT_FALSE(latch.ButtonEvent(3, true, 4, kRight)); // already in the snapshot
    latch.ButtonEvent(3, false, 5, kRight);
    EXPECT_EQ(latch.State(2, {}, 3), 1);
    EXPECT_EQ(latch.State(2, {}, 3), 0);
}

TEST(KeyLatch, KeepsEachEventsTimeForEveryCodeWhileOn) {
    KeyLatch latch;
    constexpr KeyCode kLeft[] = {1};
    latch.KeyEvent(37, true, 1, kCtrl, 100); // not kept: off
    latch.KeepTimes(true);
    latch.KeyEvent(37, false, 1, kCtrl, 140);
    latch.ButtonEvent(1, true, 1, kLeft, 0xFFFFFFFFu);
    latch.ButtonEvent(4, true, 1, {}, 150); // the wheel reads as no code
    std::vector<std::array<std::uint32_t, 3>> kept;
    for (loopdeck::KeyEvent e; latch.TakeEvent(e);) {
        kept.push_back({e.code, e.down ? 1u : 0u, e.tick});
    }
    EXPECT_EQ(kept, (std::vector<std::array<std::uint32_t, 3>>{
                        {17, 0, 140}, {162, 0, 140}, {1, 1, 0xFFFFFFFFu}}));
    // Each switch forgets what waits, and a full store takes no more.
    for (std::size_t i = 0; i <= KeyLatch::kKeptEvents; ++i) {
        latch.KeyEvent(38, i % 2 == 0, 1, kA, static_cast<std::uint32_t>(i));
    }
    std::size_t taken = 0;
    for (loopdeck::KeyEvent e; latch.TakeEvent(e);) {
        ++taken;
    }
    EXPECT_EQ(taken, KeyLatch::kKeptEvents);
    latch.KeyEvent(38, true, 1, kA, 5);
    latch.KeepTimes(false);
    loopdeck::KeyEvent e;
    EXPECT_FALSE(latch.TakeEvent(e));
}

TEST(KeyLatch, OutOfRangeEventsAreIgnored) {
    KeyLatch latch;
    EXPECT_FALSE(latch.KeyEvent(256, true, 1, kA));
    EXPECT_FALSE(latch.ButtonEvent(40, true, 1, kA));
    EXPECT_EQ(StateOfA(latch), 0);
    EXPECT_EQ(latch.State(1, {}, 40), 0);
}

} // namespace
} // namespace loopdeck::x11
