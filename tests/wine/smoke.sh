#!/usr/bin/env bash
# Smoke tests of loopdeck.exe under Wine, on the display and in the prefix of
# the Wine fixture in DIR (tests/wine/fixture.sh): start-up, the About
# command, a hotkey pick through a real key press, Save, Load and Clean
# through the file dialogs, and closing with OK. The system menu itself cannot
# be read from another process under Wine; the in-process window tests check
# it, and this checks the About command by its effect.
#
#   tests/wine/smoke.sh DIR
#
# Needs the windows-x64 build. Exits 0 when every step passed; failures keep a
# screenshot under build/wine-artifacts/wine-smoke.
set -uo pipefail
source "$(dirname "$0")/harness.sh"
harness_skip_if_skipped "$1"

harness_require_builds app/loopdeck.exe tests/wine/loopdeck-driver.exe tests/wine/loopdeck-target.exe

SMOKE_FAILED=
run_test() {
    local name=$1
    shift
    if "$@"; then
        echo "ok: $name"
    else
        SMOKE_FAILED=1
        echo "FAILED: $name"
    fi
}

harness_attach wine-smoke "$1" || exit 1
work=$(mktemp -d /tmp/loopdeck-smoke.XXXXXX)
trap 'harness_cleanup; rm -rf "$work"' EXIT

VK_F2=113

# The exact bytes of a file, as a string with CR and LF spelled out.
bytes_of() { od -An -c "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
spelled() { printf '%b' "$1" >"$work/expected" && bytes_of "$work/expected"; }

# save_as FILE: Save As... through the save dialog; waits for the file to appear.
save_as() {
    driver click $IDC_SAVE_AS
    wait_for "the save dialog accepts $1" 15 driver file-dialog "$(winpath "$1")" &&
        wait_for "Save writes $1" 15 test -s "$1" &&
        wait_for "the save dialog is gone" 10 no_owned_window
}
# load_from FILE [BUTTON]: BUTTON answers the question whether to save first.
load_from() {
    driver click $IDC_LOAD
    if [ -n "${2:-}" ]; then
        wait_for "Load asks whether to save the picked key: $2" 15 driver answer "$2" || return 1
    fi
    wait_for "the open dialog accepts $1" 15 driver file-dialog "$(winpath "$1")" &&
        wait_for "the open dialog is gone" 10 no_owned_window
}
no_owned_window() { [ -z "$(driver owned)" ]; }
about_open() { driver owned | grep -q 'About Loopdeck'; }
about_closed() { ! driver owned | grep -q 'About Loopdeck'; }
expect_file() {
    local file=$1 want
    want=$(spelled "$2")
    [ "$(bytes_of "$file")" = "$want" ] || fail "$file holds [$(bytes_of "$file")], wanted [$want]"
}

expect_same() {
    cmp -s "$1" "$2" || fail "$1 holds [$(bytes_of "$1")], wanted the bytes of $2 [$(bytes_of "$2")]"
}

test_start_up() {
    start_loopdeck &&
        wait_output "the caption reads Loopdeck" 10 Loopdeck driver caption &&
        wait_output "the setup key edit reads 144" 10 144 driver text $IDC_SETUP_KEY &&
        wait_output "the clean key edit reads 145" 10 145 driver text $IDC_CLEAN_KEY &&
        screenshot "$ARTIFACTS/dialog.png" "$(x_window Loopdeck)"
}

test_about_box() {
    driver syscommand $IDM_ABOUTBOX
    wait_for "the About box opens from the system-menu command" 10 about_open &&
        driver owned-click $IDOK &&
        wait_for "OK closes the About box" 10 about_closed &&
        wait_output "the dialog answers again" 10 144 driver text $IDC_SETUP_KEY
}

test_save_empty() {
    save_as "$work/empty.ws" &&
        expect_file "$work/empty.ws" '*144\r\n**145\r\n' &&
        [ "$(stat -c %s "$work/empty.ws")" -eq 13 ]
}

test_pick_setup_key() {
    start_target "$work/target.log" || return 1
    driver click $IDC_PICK_SETUP
    wait_output "the caption prompts while the capture waits" 10 "Press any key ......" driver caption ||
        return 1
    key F2
    wait_output "the caption comes back after the capture" 10 Loopdeck driver caption &&
        wait_output "the setup key edit reads 113" 10 113 driver text $IDC_SETUP_KEY &&
        wait_output "the clean key edit keeps 145" 10 145 driver text $IDC_CLEAN_KEY &&
        wait_for "the target window saw F2 go down" 5 grep -q " WM_KEYDOWN $VK_F2 " "$TARGET_LOG" &&
        wait_output "F2 is up again" 5 0 driver keydown $VK_F2
}

# The answer to a prompt must not act on the dialog afterwards: Esc would end
# it like Cancel, and a click would press the button under the cursor.
# Either passes without proving anything unless the Esc or the click reaches
# the dialog: each first makes sure the dialog is the foreground window, and
# the last two tests show that the same Esc and click outside a pick do end it.
dialog_in_front() {
    # The X focus lets Wine see the key; the foreground makes it the dialog's.
    focus Loopdeck && driver activate &&
        wait_output "the dialog is the foreground window" 10 1 driver foreground
}

test_answer_with_escape() {
    dialog_in_front || return 1
    driver click $IDC_PICK_CLEAN
    wait_output "the caption prompts for the clean key" 10 "Press any key ......" driver caption &&
        wait_output "the dialog stays in front while it prompts" 5 1 driver foreground || return 1
    key Escape
    wait_output "the caption comes back after Esc" 10 Loopdeck driver caption &&
        wait_output "Esc cancels the pick: the clean key edit keeps 145" 10 145 driver text $IDC_CLEAN_KEY &&
        sleep 1 && is_running loopdeck && driver find >/dev/null ||
        fail "the Esc that answered the prompt closed the dialog"
}

click_on_ok() {
    local left top right bottom
    read -r left top right bottom < <(driver rect $IDOK) || return 1
    xdotool mousemove $(((left + right) / 2)) $(((top + bottom) / 2)) click 1
}

# A click of the left button is no answer: the pick waits on without a box,
# and Esc still cancels it.
test_answer_with_a_click_on_ok() {
    dialog_in_front || return 1
    driver click $IDC_PICK_SETUP
    wait_output "the caption prompts for the setup key" 10 "Press any key ......" driver caption &&
        wait_output "the dialog stays in front while it prompts" 5 1 driver foreground || return 1
    click_on_ok
    sleep 1.5
    [ "$(driver caption)" = "Press any key ......" ] && no_owned_window ||
        fail "the click ended the pick (caption [$(driver caption)], owned [$(driver owned)])" || return 1
    key Escape
    wait_output "the caption comes back after Esc" 10 Loopdeck driver caption &&
        wait_output "the setup key edit keeps 113" 10 113 driver text $IDC_SETUP_KEY &&
        sleep 1 && is_running loopdeck && driver find >/dev/null ||
        fail "the click during the pick pressed OK"
}

test_load() {
    printf '*120\r\n**121\r\n***17,65\r\n17,1,5,5,10\r\n65,1,5,5,10\r\n65,0,5,5,10\r\n17,0,5,5,500\r\n' \
        >"$work/prepared.ws"
    load_from "$work/prepared.ws" "Don't Save" &&
        wait_output "Load shows the file's setup key" 10 120 driver text $IDC_SETUP_KEY &&
        wait_output "Load shows the file's clean key" 10 121 driver text $IDC_CLEAN_KEY &&
        save_as "$work/loaded.ws" &&
        expect_same "$work/loaded.ws" "$work/prepared.ws"
}

test_clean() {
    driver click $IDC_CLEAN
    wait_output "the dialog answers after Clean" 10 120 driver text $IDC_SETUP_KEY &&
        save_as "$work/cleaned.ws" &&
        expect_file "$work/cleaned.ws" '*120\r\n**121\r\n'
}

loopdeck_gone() { ! is_running loopdeck; }

# Options are answered by the copy they are given to, which ends at once:
# none is taken for a worksheet, and none goes to the copy that runs.
test_options_are_answered_not_handed_over() {
    local version out status
    version=$(sed -nE 's/^project\(Loopdeck VERSION ([0-9.]+).*/\1/p' "$LOOPDECK_ROOT/CMakeLists.txt")
    out=$(wine_exec "$LOOPDECK_EXE" --version)
    status=$?
    [ "$status" -eq 0 ] && [ "$out" = "loopdeck $version" ] ||
        fail "loopdeck.exe --version (exit $status): [$out], wanted [loopdeck $version]" || return 1
    out=$(wine_exec "$LOOPDECK_EXE" --help)
    [[ $out == "usage: loopdeck.exe [WORKSHEET]"*--version* ]] || fail "--help: [$out]" || return 1
    wine_limited "$HARNESS_WINE_LIMIT" "$HARNESS_WINE" "$LOOPDECK_EXE" --bogus >/dev/null 2>"$work/bogus.err"
    status=$?
    out=$(tr -d '\r' <"$work/bogus.err")
    [ "$status" -eq 2 ] && [[ $out == *"unknown option --bogus"*"usage: loopdeck.exe"* ]] ||
        fail "loopdeck.exe --bogus (exit $status): [$out]" || return 1
    # A worksheet handed over would have been loaded and refused with a box
    # by now; the running copy shows none.
    sleep 2
    no_owned_window || fail "the running copy shows [$(driver owned)]" || return 1
    wait_output "the running copy still shows its setup key" 10 144 driver text $IDC_SETUP_KEY
}

test_a_click_on_ok_ends_the_process() {
    dialog_in_front && click_on_ok &&
        wait_for "a click on OK ends loopdeck.exe" 15 loopdeck_gone
}

test_escape_ends_the_process() {
    loopdeck_gone || stop_program loopdeck # one copy at a time
    start_loopdeck && dialog_in_front || return 1
    key Escape
    wait_for "Esc ends loopdeck.exe" 15 loopdeck_gone
}

run_test "start-up shows 144, 145 and the caption Loopdeck" test_start_up
if is_running loopdeck; then
    run_test "--version, --help and an unknown option are answered, not handed to the running copy" \
        test_options_are_answered_not_handed_over
    run_test "the About command opens the About box and OK closes it" test_about_box
    run_test "Save with no macros writes the 13 bytes of the key lines" test_save_empty
    run_test "picking the setup key with F2 shows 113" test_pick_setup_key
    run_test "Esc as the answer cancels the pick and leaves the dialog open" test_answer_with_escape
    run_test "a click on OK during the pick is ignored and does not press OK" \
        test_answer_with_a_click_on_ok
    run_test "Load shows the file's hotkeys and keeps its macro" test_load
    run_test "Clean empties the store: Save writes the key lines only" test_clean
    run_test "a click on OK ends the process" test_a_click_on_ok_ends_the_process
    run_test "Esc in the dialog ends the process" test_escape_ends_the_process
fi
[ -z "$SMOKE_FAILED" ]
