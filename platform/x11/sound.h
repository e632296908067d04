// Beeps through libcanberra, and what a machine without a sound card makes
// of them. Canberra falls back to ALSA there, and ALSA writes its error lines
// to standard error at every beep (eight of them for one beep); they are
// quieted, and Loopdeck says once itself that there is no sound.
#pragma once

#include <string>

namespace loopdeck::x11 {

// Quiets ALSA's error lines for the whole process, if ALSA is installed:
// its error handler is set to one that writes nothing. Loaded by name, so
// that the program needs no ALSA to build or run. Harmless when called again.
void QuietAlsaErrors();

// The one line that tells of no sound, at the first beep that finds no
// sound device; empty at every other beep.
class CSoundNotice {
public:
    std::string AfterBeep(bool noDevice);

private:
    bool m_said = false;
};

inline constexpr const char* kNoSoundText =
    "loopdeck: no sound device answers, so the beeps ring the X bell instead\n";

} // namespace loopdeck::x11
