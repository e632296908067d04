#!/usr/bin/env bash
# End-to-end tests of loopdeck.exe (x86_64) under Wine: recording and playback
# through real key presses typed by xdotool into a focused target window, the
# hotkeys, Save and Load across a restart, and closing while a macro plays.
# The scenarios are in tests/wine/e2e/scenarios.sh.
#
# Needs the windows-x64 build (scripts/test builds it first). Ends with the
# line "N passed, M failed" and exits 0 only when none failed; a failure names
# its step and keeps the target window's log and a screenshot under
# build/wine-artifacts/e2e. A scenario whose loopdeck.exe does not end when
# asked fails, and the copy is ended by its process id before the next one.
#
#   scripts/test.d/50-e2e.sh [SCENARIO...]   all scenarios, or those named
#
# time limit: 1800 s
set -uo pipefail
source "$(dirname "$0")/../../tests/wine/harness.sh"
source "$HARNESS_DIR/e2e/lib.sh"
source "$HARNESS_DIR/e2e/scenarios.sh"

harness_require_builds app/loopdeck.exe tests/wine/loopdeck-driver.exe tests/wine/loopdeck-target.exe \
    tests/wine/e2e/loopdeck-probe.exe

passed=0
failed=0
finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
}

e2e_init e2e || { failed=1; finish; }
E2E_WORK=$(mktemp -d /tmp/loopdeck-e2e.XXXXXX)
trap 'harness_cleanup; rm -rf "$E2E_WORK"' EXIT

e2e_run_scenarios "$@"
finish
