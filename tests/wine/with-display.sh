#!/usr/bin/env bash
# Runs one command inside a private Xvfb (with the harness's keymap fix) and
# stops the display afterwards: windows under Wine need a display, and CTest
# has none to offer.
#
#   tests/wine/with-display.sh COMMAND ARGS...
set -uo pipefail
source "$(dirname "$0")/harness.sh"
ARTIFACTS=$LOOPDECK_ROOT/build/wine-artifacts/with-display-$$
mkdir -p "$ARTIFACTS"
trap 'harness_cleanup; rm -rf "$ARTIFACTS"' EXIT
start_display || exit 1
"$@"
