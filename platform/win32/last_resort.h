// What cannot be caught in a dialog procedure (an access violation, a
// std::terminate) still ends the process; before it does, the keys and mouse
// buttons that playback holds down are released, or they would stay down for
// every other program.
#pragma once

namespace loopdeck {

// What releases the held keys and buttons, with the context it was given
// (the engine, whose playback knows what it holds).
using LastResortRoutine = void (*)(void* context) noexcept;

// Installs an unhandled-exception filter and a terminate handler that run
// `release` (the engine's ReleaseKeysBeforeExit) for as long as the object
// lives; the previous filter and handler are restored afterwards.
class CLastResortRelease {
public:
    CLastResortRelease(LastResortRoutine release, void* context);
    ~CLastResortRelease();
    CLastResortRelease(const CLastResortRelease&) = delete;
    CLastResortRelease& operator=(const CLastResortRelease&) = delete;
};

// The release itself, as the filter and the handler run it: once, however
// often it is called and from wherever.
void ReleaseHeldKeysBeforeExit();

} // namespace loopdeck
