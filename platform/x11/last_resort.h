// The last way out for what playback holds down. XTest presses outlive the
// client that sent them, so a process that dies holding a key leaves it down
// for the whole desktop. A terminate handler and handlers for the fatal
// signals send the releases before the process ends as it would have.
//
// Nothing of Xlib may run in a signal handler: the releases go out with
// write(2) as prepared XTEST requests, on a connection opened at start for
// this alone (X11Services keeps it, and what synthesis holds, where a
// handler can read them). SIGKILL cannot be caught: after a kill -9 the keys
// stay down until they are pressed and released again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace loopdeck::x11 {

// One XTEST FakeInput request that releases a key (by keycode) or a pointer
// button, in the byte order of the client that writes it.
constexpr std::size_t kFakeInputSize = 36;
void EncodeFakeRelease(std::uint8_t (&request)[kFakeInputSize], std::uint8_t xtestOpcode,
                       bool key, std::uint8_t detail) noexcept;

// Installs the terminate handler and the handlers of the fatal signals that
// still have their default action (a sanitizer's own handler, say, stays):
// SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and the other signals that end a
// process by default and that the program does not handle itself. Once per
// process; false with a reason when a handler cannot be set.
bool InstallLastResortRelease(std::string& error);

} // namespace loopdeck::x11
