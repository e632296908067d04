#!/usr/bin/env bash
# One end-to-end scenario of loopdeck.exe under Wine, on the display and in
# the prefix of the Wine fixture in DIR (tests/wine/fixture.sh): recording and
# playback through real key presses typed by xdotool into a focused target
# window, the hotkeys, Save and Load across a restart, and closing while a
# macro plays. The scenarios are in tests/e2e/scenarios.sh.
#
#   tests/wine/e2e/run.sh DIR SCENARIO
#
# Runs WIN64_BUILD's loopdeck.exe (build/windows-x64 unless set), or
# LOOPDECK_EXE. Exits 0 when the scenario passes; a failure names its step and
# keeps the target window's log and a screenshot under build/wine-artifacts/.
# A loopdeck.exe that does not end when asked fails the scenario, and is
# ended by its process id.
set -uo pipefail
source "$(dirname "$0")/../harness.sh"
source "$HARNESS_DIR/e2e/lib.sh"
source "$LOOPDECK_ROOT/tests/e2e/scenarios.sh"

[ $# -eq 2 ] || { echo "usage: tests/wine/e2e/run.sh DIR SCENARIO" >&2; exit 2; }
harness_skip_if_skipped "$1"
harness_require_builds app/loopdeck.exe tests/wine/loopdeck-driver.exe tests/wine/loopdeck-target.exe \
    tests/wine/e2e/loopdeck-probe.exe

harness_attach "e2e-$(basename "$WIN64_BUILD")" "$1" || exit 1
rm -f "$ARTIFACTS/$2".*
E2E_WORK=$(mktemp -d /tmp/loopdeck-e2e.XXXXXX)
trap 'harness_cleanup; rm -rf "$E2E_WORK"' EXIT

e2e_run_scenario "$2"
