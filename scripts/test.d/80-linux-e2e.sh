#!/usr/bin/env bash
# End-to-end tests of the Linux edition: the program `loopdeck` on a private
# Xvfb, driven by xdotool as a user would drive it, its macros recorded from
# and played into the probe window of tests/linux/probe.cpp. The scenarios are
# in tests/linux/scenarios.sh.
#
# Needs the native build with the Linux edition (scripts/test makes it). Ends
# with the line "N passed, M failed" and exits 0 only when none failed; a
# failure names its step and keeps the probe's log, the program's output and
# a screenshot under build/linux-e2e/. Every process it starts is ended by its
# id.
#
#   scripts/test.d/80-linux-e2e.sh [SCENARIO...]   all scenarios, or those named
#
# time limit: 1500 s
set -uo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$LOOPDECK_ROOT"

ensure_packages "${X11_PACKAGES[@]}" "${QT_PACKAGES[@]}" "${GTK_TARGET_PACKAGES[@]}" xvfb xdotool x11-utils x11-xserver-utils imagemagick \
    dbus-daemon dbus-bin

E2E_LINUX_DIR=$LOOPDECK_ROOT/tests/linux
source "$E2E_LINUX_DIR/lib.sh"
source "$E2E_LINUX_DIR/scenarios.sh"

E2E_PROGRAM=$LOOPDECK_ROOT/build/native/app/linux/loopdeck
E2E_PROBE=$LOOPDECK_ROOT/build/native/tests/linux/loopdeck-x11-probe
E2E_LOCK_STANDIN=$LOOPDECK_ROOT/build/native/tests/linux/loopdeck-lock-standin
ARTIFACTS=$LOOPDECK_ROOT/build/linux-e2e

passed=0
failed=0
finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
}

for program in "$E2E_PROGRAM" "$E2E_PROBE" "$E2E_LOCK_STANDIN"; do
    if [ ! -x "$program" ]; then
        echo "FAILED: $program is missing: build the native preset with Qt 6 and the X libraries"
        failed=1
        finish
    fi
done

rm -rf "$ARTIFACTS"
mkdir -p "$ARTIFACTS"
# The worksheets' paths are typed into the file dialogs: digits and small
# letters only, so that no Shift is typed in between (a Shift typed shortly
# before the setup key keeps the idle tick from seeing that key alone).
E2E_WORK=/tmp/loopdeck-linux-e2e-$$
rm -rf "$E2E_WORK"
mkdir -m 700 "$E2E_WORK" || exit 1
trap 'e2e_cleanup; rm -rf "$E2E_WORK"' EXIT
trap 'exit 130' INT TERM

# The program's own socket folder (one copy per display), no Wayland session
# leaking in, and Qt on X11.
export XDG_RUNTIME_DIR=$E2E_WORK/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY XDG_SESSION_TYPE
export QT_QPA_PLATFORM=xcb

if ! x_start; then
    echo "FAILED: Xvfb did not start ($(tail -n 3 "$E2E_WORK/xvfb.log"))"
    failed=1
    finish
fi
echo "display $DISPLAY"

e2e_run_scenarios "$@"
finish
