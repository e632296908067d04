#!/usr/bin/env bash
# One end-to-end scenario of the Linux edition: the program `loopdeck` on the
# fixture's private Xvfb, driven by xdotool as a user would drive it, its
# macros recorded from and played into the probe window of
# tests/linux/probe.cpp. The scenarios are in tests/e2e/scenarios.sh.
#
#   tests/linux/e2e.sh BUILD DISPLAY-FILE SCENARIO
#
# BUILD is the native build; DISPLAY-FILE the display that the fixture started
# (tests/support/xvfb.sh setup). Exits 0 when the scenario passes; a failure
# names its step and keeps the probe's log, the program's output and a
# screenshot under BUILD/linux-e2e/. Every process it starts is ended by its id.
set -uo pipefail
LOOPDECK_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$LOOPDECK_ROOT"
[ $# -eq 3 ] || { echo "usage: tests/linux/e2e.sh BUILD DISPLAY-FILE SCENARIO" >&2; exit 2; }
build=$(cd "$1" && pwd)

E2E_LINUX_DIR=$LOOPDECK_ROOT/tests/linux
source "$E2E_LINUX_DIR/lib.sh"
source "$LOOPDECK_ROOT/tests/e2e/scenarios.sh"

E2E_PROGRAM=$build/app/linux/loopdeck
E2E_PROBE=$build/tests/linux/loopdeck-x11-probe
E2E_LOCK_STANDIN=$build/tests/linux/loopdeck-lock-standin
ARTIFACTS=$build/linux-e2e

for program in "$E2E_PROGRAM" "$E2E_PROBE" "$E2E_LOCK_STANDIN"; do
    if [ ! -x "$program" ]; then
        echo "FAILED: $program is missing: build the native preset with Qt 6 and the X libraries"
        exit 1
    fi
done

mkdir -p "$ARTIFACTS"
rm -f "$ARTIFACTS/$3".*
# The worksheets' paths are typed into the file dialogs: digits and small
# letters only, so that no Shift is typed in between (a Shift typed shortly
# before the setup key keeps the idle tick from seeing that key alone).
E2E_WORK=/tmp/loopdeck-linux-e2e-$$
rm -rf "$E2E_WORK"
mkdir -m 700 "$E2E_WORK" || exit 1
trap 'e2e_cleanup; rm -rf "$E2E_WORK"' EXIT
trap 'exit 130' INT TERM

# The program's own socket folder (one copy per display), and Qt on X11.
export XDG_RUNTIME_DIR=$E2E_WORK/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb

xvfb_attach "$2" || exit 1
echo "display $DISPLAY"
e2e_run_scenario "$3"
