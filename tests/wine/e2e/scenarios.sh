# The scenarios of the end-to-end stage (scripts/test.d/50-e2e.sh), each run
# with a fresh loopdeck.exe and a fresh target window that has the focus.
# E2E_SCENARIOS lists them in running order, E2E_TITLE says what each proves.

E2E_SCENARIOS=(typical_use)
declare -gA E2E_TITLE=(
    [typical_use]="a recorded macro plays its keys and click again and again until its trigger is held"
)

# The road of a typical use: Num Lock, Ctrl+F1 as the trigger, letters and a
# click, Num Lock; then Ctrl+F1 plays it back at the recorded place, cycle
# after cycle, until Ctrl+F1 is held; nothing stays down and nothing follows.
scenario_typical_use() {
    local cycle from
    cycle=$(typed abc; clicked $CLICK_X $CLICK_Y)
    define_macro ctrl+F1 "keys a b c" "click $CLICK_X $CLICK_Y" "pause 0.3" || return 1
    # The cursor waits elsewhere, so the click shows where playback puts it.
    xdotool mousemove $PARK_X $PARK_Y
    from=$(mark)
    press_trigger ctrl+F1
    wait_cycles "Ctrl+F1 plays the keys and the click, in order, again and again" "$from" 3 "$cycle" ||
        return 1
    hold_to_stop "holding Ctrl+F1 stops the playback" ctrl+F1 || return 1
    check_cycles "only whole or cut-short cycles arrived" "$from" "$cycle" &&
        expect_all_up "no key or button stays down after the stop" &&
        expect_quiet "nothing arrives after the stop" "$(mark)" 1.5
}
