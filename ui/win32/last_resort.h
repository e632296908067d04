// What cannot be caught in a dialog procedure (an access violation, a
// std::terminate) still ends the process; before it does, the keys and mouse
// buttons that playback holds down are released, or they would stay down for
// every other program.
#pragma once

namespace loopdeck {

class CMacroEngine;

// Installs an unhandled-exception filter and a terminate handler that release
// the keys that the engine's playback holds down, for as long as the object
// lives; the previous filter and handler are restored afterwards.
class CLastResortRelease {
public:
    explicit CLastResortRelease(CMacroEngine& engine);
    ~CLastResortRelease();
    CLastResortRelease(const CLastResortRelease&) = delete;
    CLastResortRelease& operator=(const CLastResortRelease&) = delete;
};

// The release itself, as the filter and the handler run it: once, however
// often it is called and from wherever.
void ReleaseHeldKeysBeforeExit();

} // namespace loopdeck
