#include "platform/x11/sound.h"

#include <dlfcn.h>

namespace loopdeck::x11 {

namespace {

// ALSA's snd_lib_error_handler_t.
void WriteNothing(const char*, int, const char*, int, const char*, ...) {}

using SetErrorHandler = int (*)(void (*)(const char*, int, const char*, int, const char*, ...));

} // namespace

void QuietAlsaErrors() {
    // Kept loaded: canberra's ALSA driver loads the same library later, and
    // the handler lives as long as it does.
    void* alsa = ::dlopen("libasound.so.2", RTLD_LAZY | RTLD_GLOBAL);
    if (alsa == nullptr)
        return;
    if (auto set = reinterpret_cast<SetErrorHandler>(::dlsym(alsa, "snd_lib_error_set_handler")))
        set(&WriteNothing);
}

std::string CSoundNotice::AfterBeep(bool noDevice) {
    if (!noDevice || m_said)
        return {};
    m_said = true;
    return kNoSoundText;
}

} // namespace loopdeck::x11
