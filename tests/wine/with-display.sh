#!/usr/bin/env bash
# Runs one Windows test program on a private Xvfb with the keyboard mapping
# that Wine needs (tests/support/xvfb.sh) and stops the display afterwards:
# windows under Wine need a display, and CTest has none to offer. The program
# gets a Wine prefix of its own (scripts/wine-run): what the end-to-end tests
# leave in the shared one (the last input's time, lock key toggles) must not
# reach the window tests.
#
#   tests/wine/with-display.sh COMMAND ARGS...
set -uo pipefail
source "$(dirname "$0")/../support/xvfb.sh"
trap xvfb_stop EXIT
xvfb_start --no-repeat --scroll-lock-mod3 || exit 1
"$@"
