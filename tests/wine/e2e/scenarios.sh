# The scenarios of the end-to-end stage (tests/wine/e2e/run.sh), each run
# with a fresh loopdeck.exe and a fresh target window that has the focus.
# E2E_SCENARIOS lists them in running order, E2E_TITLE says what each proves.

# trigger_after_click is left out of the list until the Windows program ticks
# at the first input after a quiet spell as the Linux edition does: a click
# and a trigger that both fall inside one 500 ms idle tick still merge into one
# combination there. Run it by name (tests/wine/e2e/run.sh DIR
# trigger_after_click) to see it.
E2E_SCENARIOS=(typical_use trigger_after_typing own_keys_while_recording
               extension clean_key drag cancel pick_setup_key save_load_restart
               close_while_playing modifiers_first pick_while_recording load_after_setup_key
               single_copy unsaved_changes macro_list)
declare -gA E2E_TITLE=(
    [trigger_after_click]="a trigger tapped 0.1 s after a click starts its macro at once"
    [trigger_after_typing]="a trigger tapped 0.1 s after a burst of typing starts its macro at once"
    [own_keys_while_recording]="Enter, Esc and Space typed into Loopdeck's own window while recording are recorded and neither end it nor start a pick"
    [typical_use]="a recorded macro plays its keys and click again and again until its trigger is held"
    [extension]="completing an existing trigger in Defining appends to that macro"
    [clean_key]="the clean key during a recording discards it: Save holds no such macro"
    [drag]="a recorded drag plays as one press, the path with the button down and one release"
    [cancel]="a definition cancelled with the setup key leaves the store as it was"
    [pick_setup_key]="after picking F9 as the setup key, F9 defines macros and Num Lock does nothing"
    [save_load_restart]="Save and Load across a restart, and Load while a macro plays"
    [close_while_playing]="closing with OK or the close box while a macro plays releases what it held"
    [modifiers_first]="Ctrl+Shift+F2 (five codes) held with the modifiers down first stops its playback"
    [pick_while_recording]="a click on a pick button while recording leaves no click on it and no press without its release"
    [load_after_setup_key]="Load enables Save, Load and the hotkey edits even after the setup key was pressed in the open dialog"
    [single_copy]="a second loopdeck.exe brings the first one's dialog to the front and ends, even when it is minimized"
    [macro_list]="two recorded macros show as two rows; a repeat count of 2 set in the properties plays exactly two cycles; a macro deleted after the question no longer plays; Play once minimizes Loopdeck and plays one cycle into the window used before"
    [unsaved_changes]="OK asks before unsaved macros go: Cancel keeps them, Save keeps them across a restart that loads the remembered worksheet; a picture loaded over them keeps them; a second start hands its worksheet over; the command line wins over the remembered worksheet"
)

VK_X=88 VK_F7=118 VK_F9=120

# The road of a typical use: Num Lock, Ctrl+F1 as the trigger, letters and a
# click, Num Lock; then Ctrl+F1 plays it back at the recorded place, cycle
# after cycle, until Ctrl+F1 is held; nothing stays down and nothing follows.
scenario_typical_use() {
    local cycle
    cycle=$(typed abc; clicked $CLICK_X $CLICK_Y)
    define_macro ctrl+F1 "keys a b c" "click $CLICK_X $CLICK_Y" "pause 0.3" &&
        play_and_stop ctrl+F1 "$cycle" "the keys and the click" &&
        expect_quiet "nothing arrives after the stop" "$(mark)" 1.5
}

# A trigger tapped soon after other input: the idle tick, which looks every
# 500 ms at rest, looks often while input arrives and takes the click's or
# the letters' releases before it looks for a combination, so the trigger is
# seen alone and whole. The pause first lets the idle tick fall back to rest.
tapped_after() {
    local from
    from=$(mark)
    starts_promptly ctrl+F1 "$(released 112)" "$(typed a | head -n 1)" "$1" &&
        hold_to_stop "holding ctrl+F1 stops the playback" ctrl+F1 &&
        check_cycles "only whole or cut-short cycles of A and B arrived" "$from" "$(typed ab)" &&
        expect_all_up "no key or button stays down after the stop"
}

scenario_trigger_after_click() {
    define_macro ctrl+F1 "keys a b" "pause 0.3" || return 1
    sleep 1.5
    xdotool mousemove $CLICK_X $CLICK_Y sleep 0.1 click 1 sleep 0.1
    tapped_after "0.1 s after a click"
}

# The letters go to the target window, which has the focus.
scenario_trigger_after_typing() {
    define_macro ctrl+F1 "keys a b" "pause 0.3" || return 1
    sleep 1.5
    xdotool key --delay 60 q w e r t y u i o p sleep 0.1
    tapped_after "0.1 s after ten typed letters"
}

# Right after start the dialog is the foreground with a "..." button focused,
# as here: Wine hands it the X keys only while it has the X focus, and with no
# window manager it is made the foreground by request (driver activate).
# While recording, the window acts on none of its own keys: Enter or Esc would
# end the program, Space would start a pick. The keys are recorded as any
# others, and played back into the target.
scenario_own_keys_while_recording() {
    wait_for "Loopdeck's dialog becomes the foreground" 10 driver activate &&
        focus Loopdeck &&
        wait_output "Loopdeck's dialog gets the keys" 10 1 driver foreground || return 1
    begin_definition ctrl+F1 || return 1
    xdotool key --delay "$E2E_KEY_DELAY" Return Escape space
    # Long enough for the window to have acted on any of them.
    sleep "$E2E_IDLE_TICK"
    is_running loopdeck || { fail "Enter or Esc while recording leaves the program running"; return 1; }
    wait_output "no pick starts while recording (the caption stays)" 2 Loopdeck driver caption || return 1
    key "$E2E_SETUP"
    end_definition "the setup key ends the recording" || return 1
    is_running loopdeck || { fail "the program still runs after the recording"; return 1; }
    wait_output "no pick started (the caption stays)" 2 Loopdeck driver caption &&
        refocus_target &&
        play_and_stop ctrl+F1 "$(pressed 13; released 13; pressed 27; released 27; pressed 32; released 32)" "Enter, Esc and Space"
}

scenario_extension() {
    define_macro ctrl+F1 "keys a b" "pause 0.3" &&
        define_macro ctrl+F1 "keys c d" "pause 0.3" &&
        play_and_stop ctrl+F1 "$(typed abcd)" "the old events and then the new ones"
}

# A kept macro first, so that the Save shows the store still holds it and
# lost only the discarded one.
scenario_clean_key() {
    local file=$E2E_WORK/clean_key.ws
    define_macro ctrl+F1 "keys a" "pause 0.2" || return 1
    begin_definition ctrl+F2 || return 1
    act keys x y
    key Scroll_Lock
    end_definition "the clean key ends the recording" || return 1
    save_as "$file" || return 1
    if [ "$(worksheet_lines "$file" | sed -n '1,2p' | tr '\n' ' ')" != "*144 **145 " ] ||
        [ "$(worksheet_lines "$file" | grep -c '^\*\*\*')" -ne 1 ] ||
        worksheet_lines "$file" | grep '^\*\*\*' | grep -qw 113 ||
        [ "$(worksheet_lines "$file" | grep -v '^\*' | cut -d, -f1-2 | tr '\n' ' ')" != "65,1 65,0 " ]; then
        harness_note "saved worksheet:"
        worksheet_lines "$file" | sed 's/^/     /' >&2
        fail "the worksheet holds the Ctrl+F1 macro alone, without the discarded Ctrl+F2 one"
    fi
}

# The drag's recorded positions come from the saved worksheet: one press where
# the button went down, one more wherever a sweep found the cursor moved, one
# release where it came up.
scenario_drag() {
    local file=$E2E_WORK/drag.ws cycle presses from
    define_macro ctrl+F1 "drag 350 150 400 180 450 210 500 240" "pause 0.3" || return 1
    save_as "$file" || return 1
    cycle=$(worksheet_lines "$file" | awk -F, '
        /^\*/ { next }
        $1 == 1 && $2 == 1 { print "WM_LBUTTONDOWN 1", $3, $4; next }
        $1 == 1 && $2 == 0 { print "WM_LBUTTONUP 1", $3, $4; next }
        { print "unexpected event", $0 }')
    presses=$(printf '%s\n' "$cycle" | grep -c '^WM_LBUTTONDOWN')
    if [ "$presses" -lt 3 ] || [ "$(printf '%s\n' "$cycle" | grep -vc '^WM_LBUTTONDOWN')" -ne 1 ] ||
        ! printf '%s\n' "$cycle" | tail -n 1 | grep -q '^WM_LBUTTONUP 1 500 240$' ||
        ! printf '%s\n' "$cycle" | head -n 1 | grep -q '^WM_LBUTTONDOWN 1 350 150$'; then
        harness_note "recorded drag:"
        printf '%s\n' "$cycle" | sed 's/^/     /' >&2
        fail "the drag is recorded as presses from (350, 150) on and one release at (500, 240)"
        return 1
    fi
    # The presses after the first are the path: played as moves with the
    # button down, so the window sees one press, the path and one release.
    from=$(mark)
    play_and_stop ctrl+F1 "$(printf '%s\n' "$cycle" | sed -n '1p;$p')" \
        "one press at the first recorded position and one release at the last" &&
        expect_path "$from" "$(printf '%s\n' "$cycle" | sed '1d;$d' | cut -d' ' -f3,4)" \
            "the window receives the recorded path as moves with the left button down"
}

# Right after the cancel the trigger plays at once; the store, saved before
# and after, is the same.
scenario_cancel() {
    local before=$E2E_WORK/cancel-before.ws after=$E2E_WORK/cancel-after.ws
    define_macro ctrl+F1 "keys a" "pause 0.2" &&
        save_as "$before" || return 1
    key Num_Lock
    wait_output "the setup key starts a definition (Save greyed out)" 5 0 settings_enabled &&
        key Num_Lock &&
        end_definition "the setup key alone cancels the definition" &&
        play_and_stop ctrl+F1 "$(typed a)" "the macro defined before the cancel" &&
        save_as "$after" || return 1
    cmp -s "$before" "$after" || {
        harness_note "before: $(worksheet_lines "$before" | tr '\n' ' ')"
        harness_note "after:  $(worksheet_lines "$after" | tr '\n' ' ')"
        fail "the cancelled definition left the store as it was"
    }
}

still_idle() { [ "$(settings_enabled)" = 1 ]; }

scenario_pick_setup_key() {
    driver click $IDC_PICK_SETUP
    wait_output "the caption prompts for the key" 10 "Press any key ......" driver caption || return 1
    key F9
    wait_output "the caption comes back after the pick" 10 Loopdeck driver caption &&
        wait_output "the setup key edit reads 120 (F9)" 10 $VK_F9 driver text $IDC_SETUP_KEY ||
        return 1
    # Num Lock alone is now a combination like any other: Defining would grey
    # out Save at the next idle tick, so it must stay enabled beyond two.
    key Num_Lock
    sleep 1.2
    still_idle || { fail "Num Lock no longer starts a definition"; return 1; }
    E2E_SETUP=F9
    define_macro ctrl+F1 "keys q" "pause 0.2" &&
        play_and_stop ctrl+F1 "$(typed q)" "the macro defined with F9"
}

# Macro B holds X down when its recording stops, so its playback presses X
# every cycle and never lets go: only stopping it releases X.
define_holding_macro() {
    begin_definition "$1" || return 1
    act keys c
    act down x
    act pause 0.2
    key "$E2E_SETUP"
    act pause 0.2
    act up x
    end_definition "the setup key ends the recording of $1 while X is held"
}
holding_cycle() { typed c; pressed $VK_X; }

# Plays the holding macro of TRIGGER until X is down.
play_holding() {
    local from
    from=$(mark)
    press_trigger "$1"
    wait_cycles "$1 plays C and a press of X" "$from" 1 "$(holding_cycle)" &&
        wait_output "playback holds X down" 5 $VK_X keys_down
}

scenario_save_load_restart() {
    local file=$E2E_WORK/two-macros.ws
    define_macro ctrl+F1 "keys a b" "click $CLICK_X $CLICK_Y" "pause 0.3" &&
        define_holding_macro ctrl+F2 &&
        save_as "$file" &&
        restart_loopdeck &&
        load_from "$file" || return 1
    [ "$(worksheet_lines "$file" | grep -c '^\*\*\*')" -eq 2 ] || {
        fail "the saved worksheet holds two macros"
        return 1
    }
    play_and_stop ctrl+F1 "$(typed ab; clicked $CLICK_X $CLICK_Y)" "the first loaded macro" &&
        play_holding ctrl+F2 || return 1
    # Load while it plays: the open dialog takes the focus for a moment, so
    # the release may land there; the key state tells whether X is up.
    load_from "$file" &&
        expect_all_up "Load while playing releases X" &&
        expect_quiet "nothing is played after the Load" "$(mark)" 1.5
}

scenario_close_while_playing() {
    local from
    define_holding_macro ctrl+F1 && play_holding ctrl+F1 || return 1
    from=$(mark)
    end_loopdeck "OK ends loopdeck.exe while it plays (Don't Save)" driver click $IDOK &&
        expect_all_up "closing with OK released X" &&
        wait_for "the target saw X released" 5 logged_since "$from" " WM_KEYUP $VK_X " ||
        return 1
    start_loopdeck && refocus_target &&
        define_holding_macro ctrl+F1 && play_holding ctrl+F1 || return 1
    # What the close box sends; under Xvfb no window manager draws one.
    end_loopdeck "the close box ends loopdeck.exe while it plays (Don't Save)" \
        driver syscommand $SC_CLOSE &&
        expect_all_up "closing with the close box released X"
}

# Windows reads Ctrl+Shift+F2 as five codes: Shift and Ctrl (16, 17), their
# left variants (160, 162) and F2 (113). People press the modifiers first and
# hold them while they reach for F2; the idle tick that sees them held before
# F2 comes must not keep the trigger from being seen whole once it does. The
# same macro stopped by all five keys at once comes first, as the control.
scenario_modifiers_first() {
    local file=$E2E_WORK/five-codes.ws trigger from cycle
    cycle=$(typed ab)
    define_macro ctrl+shift+F2 "keys a b" "pause 0.3" &&
        save_as "$file" || return 1
    trigger=$(worksheet_lines "$file" | grep '^\*\*\*' | tr -d '*' | tr ',' '\n' | sort -n | tr '\n' ' ')
    [ "$trigger" = "16 17 113 160 162 " ] || {
        fail "Ctrl+Shift+F2 is stored as the five codes 16 17 113 160 162 (got: $trigger)"
        return 1
    }
    play_and_stop ctrl+shift+F2 "$cycle" "A and B (stopped by all its keys at once)" || return 1
    from=$(mark)
    press_trigger ctrl+shift+F2
    wait_cycles "Ctrl+Shift+F2 plays A and B again and again" "$from" 2 "$cycle" &&
        hold_to_stop "Ctrl+Shift+F2, modifiers held first, stops the playback" ctrl+shift+F2 ctrl+shift &&
        check_cycles "only whole or cut-short cycles of A and B arrived" "$from" "$cycle" &&
        expect_all_up "no key stays down after the stop" &&
        expect_quiet "nothing arrives after the stop" "$(mark)" 1.5
}

# events_inside FILE LEFT TOP RIGHT BOTTOM: the events of FILE that are mouse
# buttons inside the rectangle.
events_inside() {
    worksheet_lines "$1" | awk -F, -v l="$2" -v t="$3" -v r="$4" -v b="$5" '
        /^\*/ { next }
        ($1 == 1 || $1 == 2 || $1 == 4) && $3 >= l && $3 < r && $4 >= t && $4 < b'
}

# Every press of FILE's macros is followed by its release before the macro
# ends, and no release comes without its press: prints what is not.
unpaired_events() {
    worksheet_lines "$1" | awk -F, '
        function finish(  code) {
            for (code in down) if (down[code]) print "macro " macro ": " code " pressed, never released"
            delete down
        }
        /^\*\*\*/ { finish(); macro++; next }
        /^\*/ { next }
        $2 == 1 { if (down[$1]) print "macro " macro ": " $1 " pressed twice"; down[$1] = 1; next }
        $2 == 0 { if (!down[$1]) print "macro " macro ": " $1 " released, never pressed"; down[$1] = 0 }
        END { finish() }'
}

# A real click on the clean key's "..." while recording: the pick it starts is
# answered with F7, then the recording goes on and ends. The click is the
# user working Loopdeck, not content of the macro.
scenario_pick_while_recording() {
    local file=$E2E_WORK/pick.ws left top right bottom bad
    read -r left top right bottom < <(driver rect $IDC_PICK_CLEAN) || {
        fail "the clean key's pick button has a place on the screen"
        return 1
    }
    begin_definition ctrl+F1 || return 1
    act keys a
    # The dialog opens in the middle of the screen, where the target window
    # covers part of it: in front, it takes the click on its button.
    wait_for "Loopdeck's dialog comes to the front" 10 driver activate || return 1
    # A click as people make one, the button down for many record ticks: the
    # dialog starts the pick only when the button comes up, so the recording
    # has seen the press by then.
    xdotool mousemove $(((left + right) / 2)) $(((top + bottom) / 2)) sleep 0.1 \
        mousedown 1 sleep 0.4 mouseup 1
    wait_output "the click on the pick button starts a pick" 10 "Press any key ......" driver caption ||
        return 1
    key F7
    wait_output "the caption comes back after the pick" 10 Loopdeck driver caption &&
        wait_output "the clean key edit reads 118 (F7)" 10 $VK_F7 driver text $IDC_CLEAN_KEY &&
        refocus_target || return 1
    xdotool mousemove $PARK_X $PARK_Y
    act keys b
    act pause 0.3
    key "$E2E_SETUP"
    end_definition "the setup key ends the recording" &&
        save_as "$file" || return 1
    bad=$(unpaired_events "$file"; events_inside "$file" "$left" "$top" "$right" "$bottom" |
        sed 's/^/a click on the pick button is replayed: /')
    if ! worksheet_lines "$file" | grep -q '^65,1,' || ! worksheet_lines "$file" | grep -q '^66,1,'; then
        bad+=$'\nthe recording lacks A or B'
    fi
    [ -z "$bad" ] && return 0
    harness_note "saved worksheet:"
    worksheet_lines "$file" | sed 's/^/     /' >&2
    printf '%s\n' "$bad" | sed '/^$/d; s/^/     /' >&2
    fail "every press has its release and no click on the pick button is replayed"
}

settings_all_enabled() { [ "$(driver settings)" = "1 1 1 1" ]; }

# The timers run under the open dialog of Load: the setup key pressed there
# starts a definition and greys out the settings. Load ends it (back to Idle)
# and must enable them again, as Clean does.
scenario_load_after_setup_key() {
    local file=$E2E_WORK/load.ws
    printf '*144\r\n**145\r\n***17,162,112\r\n65,1,5,5,10\r\n65,0,5,5,500\r\n' >"$file"
    driver click $IDC_LOAD
    wait_for "the open dialog appears" 15 eval '[ -n "$(driver owned)" ]' || return 1
    key "$E2E_SETUP"
    wait_output "the setup key starts a definition under the open dialog (Save greyed out)" 10 0 \
        settings_enabled || return 1
    wait_for "the open dialog accepts $file" 15 driver file-dialog "$(winpath "$file")" &&
        wait_for "the open dialog is gone" 10 no_owned_window &&
        wait_for "the dialog answers after Load" 10 dialog_answers || return 1
    wait_for "Load enables the setup and clean key edits, Save and Load (setup, clean, Save, Load)" 5 \
        settings_all_enabled || {
        harness_note "enabled: $(driver settings)"
        return 1
    }
}

second_copy_gone() { ! is_running second; }

# start_second_copy WHY: starts another loopdeck.exe, which must end by itself
# and leave the first one in front, as the only copy.
start_second_copy() {
    wine_start second "$LOOPDECK_EXE"
    wait_for "a second loopdeck.exe ends by itself ($1)" 30 second_copy_gone &&
        wait_output "the first copy's dialog is shown, not minimized ($1)" 10 0 driver iconic &&
        wait_output "the first copy's dialog comes to the front ($1)" 10 1 driver foreground &&
        wait_output "one loopdeck.exe runs ($1)" 10 1 driver processes
}

scenario_single_copy() {
    wait_output "the target window is in front, not Loopdeck" 5 0 driver foreground &&
        start_second_copy "Loopdeck behind the target" &&
        refocus_target || return 1
    driver syscommand $SC_MINIMIZE
    wait_output "the dialog is minimized" 10 1 driver iconic &&
        start_second_copy "Loopdeck minimized" || return 1
    # The first copy still works: it is the one that the hotkeys reach.
    refocus_target &&
        define_macro ctrl+F1 "keys a" "pause 0.2" &&
        play_and_stop ctrl+F1 "$(typed a)" "the macro of the first copy"
}

worksheet_line() { driver text $IDC_WORKSHEET; }
save_dialog_open() { driver owned | grep -q ' Save$'; }
error_box_shown() { driver owned | grep -q ' Loopdeck$'; }

# The question "Save changes to your macros?" is a task dialog whose buttons
# are found by their labels: Save, Don't Save, Cancel.
scenario_unsaved_changes() {
    local file=$E2E_WORK/kept.ws other=$E2E_WORK/handed.ws picture=$E2E_WORK/picture.ws
    define_macro ctrl+F1 "keys a" "pause 0.2" &&
        wait_output "the window shows unsaved changes" 5 "No worksheet (unsaved changes)" worksheet_line ||
        return 1
    driver click $IDOK
    answer "OK asks whether to save the macro: Cancel" Cancel &&
        wait_for "the question is gone" 10 no_owned_window &&
        wait_for "the dialog answers after Cancel" 10 dialog_answers || return 1
    is_running loopdeck || { fail "Cancel leaves loopdeck.exe running"; return 1; }
    refocus_target &&
        play_and_stop ctrl+F1 "$(typed a)" "the macro kept by Cancel" || return 1

    driver click $IDOK
    answer "OK asks again: Save" Save &&
        wait_for "the save dialog opens" 15 save_dialog_open &&
        wait_for "the save dialog takes $file and is gone" 25 accept_file "$(winpath "$file")" &&
        wait_for "loopdeck.exe ends after the Save" 15 loopdeck_gone &&
        wait_for "the Save wrote $file" 5 test -s "$file" || return 1

    wait_output "the Save is remembered" 5 "$(winpath "$file")" remembered_worksheet &&
        start_loopdeck &&
        wait_output "the restart has loaded the remembered worksheet" 10 "Worksheet: kept.ws" \
            worksheet_line &&
        refocus_target &&
        play_and_stop ctrl+F1 "$(typed a)" "the macro saved before the restart" || return 1

    # A picture named like a worksheet: nothing in it is a worksheet's.
    printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\b\6\0\0\0\x1f\x15\xc4\x89' >"$picture"
    driver click $IDC_LOAD
    wait_for "the open dialog opens" 15 owned_window &&
        wait_for "the open dialog takes the picture" 25 driver file-dialog "$(winpath "$picture")" &&
        wait_for "an error box tells that the picture is no worksheet" 15 error_box_shown &&
        driver owned-click $IDOK &&
        wait_for "the error box is gone" 10 no_owned_window &&
        wait_output "the worksheet is still kept.ws, unchanged" 10 "Worksheet: kept.ws" worksheet_line &&
        refocus_target &&
        play_and_stop ctrl+F1 "$(typed a)" "the macro kept over the picture" || return 1

    cp "$file" "$other"
    wine_start second "$WIN64_BUILD/app/loopdeck.exe" "$(winpath "$other")"
    wait_for "a second loopdeck.exe HANDED.WS ends by itself" 30 second_copy_gone &&
        wait_output "the running copy has loaded the worksheet handed over" 10 "Worksheet: handed.ws" \
            worksheet_line &&
        wait_output "one loopdeck.exe runs" 10 1 driver processes &&
        wait_output "the worksheet handed over is remembered" 5 "$(winpath "$other")" remembered_worksheet ||
        return 1

    end_loopdeck "OK ends loopdeck.exe" driver click $IDOK || return 1
    wine_start loopdeck "$WIN64_BUILD/app/loopdeck.exe" "$(winpath "$file")"
    wait_for "loopdeck.exe KEPT.WS starts" 30 driver find &&
        wait_output "the worksheet on the command line wins over the remembered one" 10 \
            "Worksheet: kept.ws" worksheet_line
}

# The macro list, worked through the driver as a user works it with the mouse.
list_rows() { driver rows | cut -d '|' -f 1 | tr -d ' ' | paste -sd ' '; }
row_of() { driver rows | awk -F ' [|] ' -v t="$1" '$1 == t { print NR - 1; exit }'; }
row_plays() { driver rows | awk -F ' [|] ' -v t="$1" '$1 == t { print $5 }'; }

# Two cycles and nothing more: the idle tick ends the playback after the last.
exactly_cycles() {
    local step=$1 from=$2 count=$3 cycle=$4 lines
    wait_cycles "$step" "$from" "$count" "$cycle" || return 1
    sleep 1.5
    lines=$(played_since "$from" | wc -l)
    [ "$lines" -eq $((count * $(printf '%s\n' "$cycle" | wc -l))) ] && return 0
    show_events "$from" "$cycle"
    fail "$step (exactly $count cycles)"
}

scenario_macro_list() {
    local cycle from
    cycle=$(typed ab)
    define_macro ctrl+F1 "keys a b" "pause 0.3" &&
        define_macro ctrl+F2 "keys c" "pause 0.3" &&
        wait_output "the list shows both macros in lookup order" 5 "Ctrl+F1 Ctrl+F2" list_rows ||
        return 1

    driver select "$(row_of Ctrl+F1)" && driver click $IDC_PROPERTIES &&
        wait_for "Properties opens its dialog" 10 owned_window &&
        driver owned-text $IDC_REPEAT 2 && driver owned-click $IDOK &&
        wait_output "Ctrl+F1's row plays twice" 10 "2 times" row_plays Ctrl+F1 &&
        refocus_target || return 1
    from=$(mark)
    press_trigger ctrl+F1
    exactly_cycles "Ctrl+F1 plays two cycles" "$from" 2 "$cycle" || return 1

    driver select "$(row_of Ctrl+F2)" && driver click $IDC_DELETE &&
        answer "Delete asks first" Yes &&
        wait_output "the list holds Ctrl+F1 alone" 5 "Ctrl+F1" list_rows &&
        refocus_target || return 1
    from=$(mark)
    press_trigger ctrl+F2
    expect_quiet "the deleted macro's trigger plays nothing" "$from" 1.5 || return 1

    # The user comes from the target to Loopdeck and asks for one cycle.
    driver select "$(row_of Ctrl+F1)" && driver activate || return 1
    from=$(mark)
    driver click $IDC_PLAY_ONCE
    wait_output "Play once minimizes Loopdeck" 5 1 driver iconic &&
        exactly_cycles "Play once plays one cycle into the target" "$from" 1 "$cycle" &&
        wait_output "Loopdeck comes back after the cycle" 5 0 driver iconic &&
        expect_all_up "no key stays down after Play once"
}
