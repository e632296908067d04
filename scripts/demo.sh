#!/usr/bin/env bash
# The demonstration of scripts/run: Loopdeck on a virtual display, driven by
# real key presses (xdotool) as a user would drive it.
#
#   scripts/demo.sh             the Linux edition (needs the native build)
#   scripts/demo.sh --windows   loopdeck.exe (x86_64) under Wine (needs the
#                               windows-x64 build)
set -uo pipefail

step() { printf '\033[1m--> %s\033[0m\n' "$*"; }
done_() { printf '    %s\n' "$*"; }

if [ "${1:-}" != --windows ]; then
    source "$(dirname "$0")/lib.sh"
    source "$LOOPDECK_ROOT/tests/linux/lib.sh"
    E2E_PROGRAM=$LOOPDECK_ROOT/build/native/app/linux/loopdeck
    E2E_PROBE=$LOOPDECK_ROOT/build/native/tests/linux/loopdeck-x11-probe
    ARTIFACTS=$LOOPDECK_ROOT/build/linux-demo
    rm -rf "$ARTIFACTS"
    mkdir -p "$ARTIFACTS"
    E2E_WORK=$ARTIFACTS
    E2E_NAME=demo
    E2E_TYPED=$ARTIFACTS/typed
    : >"$E2E_TYPED"
    trap e2e_cleanup EXIT
    export XDG_RUNTIME_DIR=$ARTIFACTS/runtime
    mkdir -m 700 -p "$XDG_RUNTIME_DIR"
    unset WAYLAND_DISPLAY XDG_SESSION_TYPE
    export QT_QPA_PLATFORM=xcb
    abort() {
        printf 'demo stopped: %s (artefacts in %s)\n' "$*" "$ARTIFACTS" >&2
        exit 1
    }
    count_keys() { grep -c " KeyPress [abc] " "$TARGET_LOG" 2>/dev/null || true; }
    at_least() { [ "$(count_keys)" -ge "$1" ]; }
    settle() {
        local n
        n=$(count_keys)
        sleep 1
        [ "$(count_keys)" = "$n" ]
    }

    step "starting a virtual display"
    x_start || abort "Xvfb did not start"
    done_ "display $DISPLAY"

    step "starting loopdeck, the Linux edition"
    start_loopdeck || abort "Loopdeck did not start"
    done_ "window up: \"$(caption)\""

    step "starting a probe window, which logs every key it receives, and giving it the focus"
    start_probe "$ARTIFACTS/probe.log" || abort "the probe window did not start"
    done_ "log: $TARGET_LOG"

    step "press and release Num Lock (the setup key): Loopdeck starts defining a macro"
    key Num_Lock
    wait_output "Loopdeck greys out Save while a macro is defined" 10 0 settings ||
        abort "Loopdeck did not start defining"
    done_ "Save and Load are greyed out: mode Defining"

    step "press and release F8: F8 becomes the new macro's trigger, recording begins"
    key F8
    sleep 1 # the record tick waits until every key is up before it records
    step "type a, b, c into the probe window: recorded with their timing"
    xdotool key --delay 250 a b c
    step "press and release Num Lock again: the recording ends"
    key Num_Lock
    wait_output "Loopdeck enables Save again" 10 1 settings || abort "the recording did not end"
    done_ "the probe received $(count_keys) key presses while recording (a, b, c)"

    step "press and release F8: the macro plays, round and round"
    before=$(count_keys)
    xdotool keydown F8 sleep 0.75 keyup F8 # past an idle tick (500 ms)
    wait_for "the playback types into the probe window" 15 at_least $((before + 6)) ||
        abort "the macro did not play"
    done_ "the probe has received $(($(count_keys) - before)) played key presses so far"

    step "hold F8 down: the playback stops at the next idle tick"
    xdotool keydown F8 sleep 1.2 keyup F8
    wait_for "the playback stops" 10 settle || abort "the playback did not stop"
    done_ "stopped after $(($(count_keys) - before)) played key presses"

    step "save the worksheet through the save dialog"
    save_as "$ARTIFACTS/demo.ws" || abort "nothing was saved"
    done_ "$ARTIFACTS/demo.ws:"
    tr -d '\r' <"$ARTIFACTS/demo.ws" | sed 's/^/        /'

    step "screenshot of the display"
    import -window root "$ARTIFACTS/screenshot.png" && done_ "$ARTIFACTS/screenshot.png"

    step "closing Loopdeck with OK"
    close_loopdeck || abort "Loopdeck did not end"
    done_ "done"
    exit 0
fi

# The Windows program under Wine.
source "$(dirname "$0")/../tests/wine/harness.sh"

abort() {
    printf 'demo stopped: %s (artefacts in %s)\n' "$*" "$ARTIFACTS" >&2
    exit 1
}

count_keys() { grep -c " WM_KEYDOWN \(65\|66\|67\) " "$TARGET_LOG" 2>/dev/null || true; }
at_least() { [ "$(count_keys)" -ge "$1" ]; }
settings_enabled() { [ "$(driver enabled $IDC_SAVE)" = "$1" ]; }

step "starting a virtual display and a fresh Wine prefix"
harness_init demo || abort "the display or Wine did not start"
done_ "display $DISPLAY, prefix $WINEPREFIX"

step "starting loopdeck.exe"
start_loopdeck || abort "Loopdeck did not start"
done_ "dialog up: setup key $(driver text $IDC_SETUP_KEY), clean key $(driver text $IDC_CLEAN_KEY)"

step "starting the target window, which logs every key it receives, and giving it the focus"
start_target "$ARTIFACTS/target.log" || abort "the target window did not start"
done_ "log: $TARGET_LOG"

step "press and release Num Lock (the setup key): Loopdeck starts defining a macro"
key Num_Lock
wait_for "Loopdeck greys out Save while a macro is defined" 10 settings_enabled 0 ||
    abort "Loopdeck did not start defining"
done_ "Save and Load are greyed out: mode Defining"

step "press and release F8: F8 becomes the new macro's trigger, recording begins"
key F8
sleep 1 # the record tick waits until every key is up before it records
step "type a, b, c into the target window: recorded with their timing"
xdotool key --delay 250 a b c
step "press and release Num Lock again: the recording ends"
key Num_Lock
wait_for "Loopdeck enables Save again" 10 settings_enabled 1 || abort "the recording did not end"
done_ "the target received $(count_keys) key presses while recording (a, b, c)"

step "press and release F8: the macro plays, round and round"
before=$(count_keys)
key F8
wait_for "the playback types into the target window" 15 at_least $((before + 6)) ||
    abort "the macro did not play"
done_ "the target has received $(($(count_keys) - before)) played key presses so far"

step "hold F8 down: the playback stops at the next idle tick"
xdotool keydown F8
sleep 1.2 # one idle tick (500 ms) must see F8 held
xdotool keyup F8
settle() {
    local n
    n=$(count_keys)
    sleep 1
    [ "$(count_keys)" = "$n" ]
}
wait_for "the playback stops" 10 settle || abort "the playback did not stop"
done_ "stopped after $(($(count_keys) - before)) played key presses"

step "save the worksheet through the save dialog"
driver click $IDC_SAVE_AS
wait_for "the save dialog accepts the file" 15 driver file-dialog "$(winpath "$ARTIFACTS/demo.ws")" ||
    abort "the save dialog did not appear"
wait_for "the worksheet is written" 15 test -s "$ARTIFACTS/demo.ws" || abort "nothing was saved"
done_ "$ARTIFACTS/demo.ws:"
tr -d '\r' <"$ARTIFACTS/demo.ws" | sed 's/^/        /'

step "screenshot of the display"
screenshot "$ARTIFACTS/screenshot.png" && done_ "$ARTIFACTS/screenshot.png"

step "closing Loopdeck with OK"
driver click $IDOK
wait_for "Loopdeck ends" 15 eval '! is_running loopdeck' || abort "Loopdeck did not end"
done_ "done"
