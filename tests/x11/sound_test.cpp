// A machine without a sound card: ALSA's error lines are quieted, and the
// lack of sound is told once.
#include "platform/x11/sound.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace loopdeck::x11 {
namespace {

TEST(SoundNotice, TellsOnceAtTheFirstBeepWithoutADevice) {
    CSoundNotice notice;
    EXPECT_EQ(notice.AfterBeep(false), "");
    EXPECT_EQ(notice.AfterBeep(true), kNoSoundText);
    EXPECT_EQ(notice.AfterBeep(true), "");
    EXPECT_EQ(notice.AfterBeep(false), "");
}

// ALSA's own error report of a device that is not there: written to
// standard error until the errors are quieted, and not at all afterwards.
TEST(QuietAlsaErrors, AnOpenOfAMissingDeviceWritesNothing) {
    void* alsa = ::dlopen("libasound.so.2", RTLD_LAZY);
    if (alsa == nullptr)
        GTEST_SKIP() << "no ALSA here";
    using Open = int (*)(void**, const char*, int, int);
    using Close = int (*)(void*);
    const auto open = reinterpret_cast<Open>(::dlsym(alsa, "snd_pcm_open"));
    const auto close = reinterpret_cast<Close>(::dlsym(alsa, "snd_pcm_close"));
    ASSERT_NE(open, nullptr);
    const auto openMissing = [&] {
        void* pcm = nullptr;
        ::testing::internal::CaptureStderr();
        if (open(&pcm, "hw:97,0", 0, 0) == 0 && close != nullptr)
            close(pcm);
        return ::testing::internal::GetCapturedStderr();
    };
    if (openMissing().empty())
        GTEST_SKIP() << "ALSA reported nothing to quiet";
    QuietAlsaErrors();
    EXPECT_EQ(openMissing(), "");
}

} // namespace
} // namespace loopdeck::x11
