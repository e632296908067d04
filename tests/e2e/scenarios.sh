# The end-to-end scenarios of both editions, each written once: the Windows
# program under Wine (tests/wine/e2e/run.sh, driver tests/wine/e2e/lib.sh) and
# the Linux edition on Xvfb (tests/linux/e2e.sh, driver tests/linux/lib.sh).
# Each runs with a fresh program and a fresh target window that has the focus;
# the target logs what reaches it, and that log is the evidence of what was
# played (tests/support/e2e_checks.sh reads it).
#
# E2E_SCENARIOS lists them in running order, and each CTest test
# (windows.e2e.NAME, linux.e2e.NAME) is one of them. A scenario runs on both
# editions unless a line E2E_ONLY[NAME]="EDITION: why" beside it says why the
# other cannot show it. E2E_TITLE says what each proves.
#
# The driver interface. Key names are xdotool's (a, Return, ctrl+F1, F9,
# shift); each driver turns them into what its target logs and its key state
# reads. Points are on the 1024 x 768 screen; CLICK_X, CLICK_Y and PARK_X,
# PARK_Y are two points inside the target window.
#
#   E2E_EDITION                windows or linux
#   e2e_begin NAME, e2e_end    around each scenario (e2e_run_scenario)
#   start_loopdeck [WORKSHEET] the program, with its window up
#   restart_loopdeck           ends it with OK (Don't Save if asked), starts it
#                              again, gives the target the focus back
#   close_loopdeck             ends it with OK, answering Don't Save if asked;
#                              fails unless it ends
#   close_window               the window's own close (the close box; Esc
#                              where no window manager draws one)
#   is_running loopdeck, loopdeck_gone
#   second_start STEP [WORKSHEET]
#                              starts another copy, which must hand over to
#                              the running one and end by itself
#   copies_running             prints how many copies of the program run
#   key NAME..., act, press_trigger, ...
#                              typing (tests/support/e2e_checks.sh)
#   typed LETTERS, typed_keys NAME..., pressed NAME, released NAME,
#   clicked X Y, button_pressed X Y, button_released X Y
#                              the lines the target logs for them
#   keys_down, key_code NAME   the keys and buttons down, as codes ("none"
#                              when nothing is), and the code of a key there
#   expect_all_up STEP         nothing is down
#   focus_target, focus_loopdeck
#                              the keyboard goes to that window
#   bring_loopdeck_front       the program's window comes to the front, to
#                              take a click, without the keyboard
#   settings_enabled           1 when the settings are enabled (Idle), else 0
#   settings_all_enabled       true when every setting is enabled (the setup
#                              and clean key edits, Save and Load)
#   caption, hotkeys_shown, worksheet_line
#                              the window's caption; "SETUP CLEAN" as its edits
#                              show the codes; its worksheet line
#   in_front                   1 when the program's window is in front (the
#                              foreground window; on X11, above the target)
#   click_button NAME          ok, save, load, pickSetup, pickClean, hotkeysOn
#   button_rect NAME           "LEFT TOP RIGHT BOTTOM" of a button on the screen
#   listed_rows COLUMNS        the list's rows, one a line, the columns named
#                              by number (1 trigger, 2 name, 3 events, 4
#                              length, 5 plays, 6 speed, 7 state) joined by "|"
#   select_row TRIGGER, rename_selected NAME, set_repeat_selected COUNT,
#   delete_selected, play_once_selected, back_after_play_once, last_status
#                              the list's row and buttons, their dialogs and
#                              questions answered, and the status line
#   await_question STEP, answer_question LABEL
#                              the question about unsaved changes, and a click
#                              on Save, "Don't Save" or Cancel; at start the
#                              question whether to restore unsaved macros,
#                              and Restore or Discard
#   dismiss_box STEP           waits for the program's message box and closes it
#   save_as FILE, load_from FILE
#                              through the program's own file dialogs; the
#                              target has the keyboard again afterwards
#   await_file_dialog, file_dialog_take FILE
#                              the two halves of a Load: the dialog is there;
#                              it takes FILE and is gone. The second in two:
#                              file_dialog_fill_in FILE, file_dialog_accept
#   load_while_playing FILE    a Load while a macro plays
#   remembered_worksheet       the worksheet the program will load at its start
#   recovery_worksheet         the path of the recovery worksheet beside it
#   kill_loopdeck STEP         ends the program at once, as a crash or a power
#                              cut would (SIGKILL), and waits until it is gone
#   worksheet_lines FILE       a worksheet's lines without CR
#   begin_definition, end_definition, define_macro, E2E_SETUP, E2E_IDLE_TICK
#                              defining macros (e2e_checks.sh and the driver)

E2E_SCENARIOS=(typical_use trigger_after_click trigger_after_typing own_keys_while_recording
               extension clean_key drag hover_and_wheel cancel pick_setup_key save_load_restart
               close_while_playing modifiers_first pick_while_recording load_after_setup_key
               single_copy unsaved_changes
               windows_worksheet sigterm_holding_shift german_keys french_keys
               german_windows_worksheet altgr_gtk stale_wayland_display sigterm_during_pick
               key_held_at_start lost_display_during_pick crash_while_playing two_users
               display_taken_over locked_session macro_list recovery_after_kill
               recovery_after_sigterm)
declare -gA E2E_TITLE=() E2E_ONLY=()

# The road of a typical use: Num Lock, Ctrl+F1 as the trigger, letters and a
# click, Num Lock; then Ctrl+F1 plays it back at the recorded place, cycle
# after cycle, until Ctrl+F1 is held; nothing stays down and nothing follows.
# With the hotkeys switched off in the window, Ctrl+F1 plays nothing.
E2E_TITLE[typical_use]="a recorded macro plays its keys and click again and again until its trigger is held; with the hotkeys off it does not play"
scenario_typical_use() {
    define_macro ctrl+F1 "keys a b c" "click $CLICK_X $CLICK_Y" "pause 0.3" &&
        play_and_stop ctrl+F1 "$(typed abc; clicked $CLICK_X $CLICK_Y)" "the keys and the click" &&
        expect_quiet "nothing arrives after the stop" "$(mark)" 1.5 || return 1
    local from off="Hotkeys are off: no trigger, setup key or clean key works until you switch them on"
    focus_loopdeck && click_button hotkeysOn &&
        wait_output "the status line says the hotkeys are off" 5 "$off" last_status &&
        focus_target || return 1
    from=$(mark)
    press_trigger ctrl+F1
    expect_quiet "with the hotkeys off, ctrl+F1 plays nothing" "$from" 1
}

# A trigger tapped soon after other input: the idle tick, which looks every
# 500 ms at rest, looks often while input arrives and takes the click's or
# the letters' releases before it looks for a combination, so the trigger is
# seen alone and whole. The pause first lets the idle tick fall back to rest.
tapped_after() {
    local from
    from=$(mark)
    starts_promptly ctrl+F1 "$(released F1)" "$(typed a | head -n 1)" "$1" &&
        hold_to_stop "holding ctrl+F1 stops the playback" ctrl+F1 &&
        check_cycles "only whole or cut-short cycles of A and B arrived" "$from" "$(typed ab)" &&
        expect_all_up "no key or button stays down after the stop"
}

E2E_TITLE[trigger_after_click]="a trigger tapped 0.1 s after a click starts its macro at once"
scenario_trigger_after_click() {
    define_macro ctrl+F1 "keys a b" "pause 0.3" || return 1
    sleep 1.5
    xdotool mousemove $CLICK_X $CLICK_Y sleep 0.1 click 1 sleep 0.1
    tapped_after "0.1 s after a click"
}

# The letters go to the target window, which has the focus.
E2E_TITLE[trigger_after_typing]="a trigger tapped 0.1 s after a burst of typing starts its macro at once"
scenario_trigger_after_typing() {
    define_macro ctrl+F1 "keys a b" "pause 0.3" || return 1
    sleep 1.5
    xdotool key --delay 60 q w e r t y u i o p sleep 0.1
    tapped_after "0.1 s after ten typed letters"
}

# Right after start the window has the keyboard with a "..." button focused,
# as here. While recording, the window acts on none of its own keys: Enter or
# Esc would end the program, Space would start a pick. The keys are recorded
# as any others, and played back into the target.
E2E_TITLE[own_keys_while_recording]="Enter, Esc and Space typed into Loopdeck's own window while recording are recorded and neither end it nor start a pick"
scenario_own_keys_while_recording() {
    focus_loopdeck || return 1
    begin_definition ctrl+F1 || return 1
    xdotool key --delay "$E2E_KEY_DELAY" Return Escape space
    # Long enough for the window to have acted on any of them.
    sleep "$E2E_IDLE_TICK"
    is_running loopdeck || { fail "Enter or Esc while recording leaves the program running"; return 1; }
    wait_output "no pick starts while recording (the caption stays)" 2 Loopdeck caption || return 1
    key "$E2E_SETUP"
    end_definition "the setup key ends the recording" || return 1
    is_running loopdeck || { fail "the program still runs after the recording"; return 1; }
    wait_output "no pick started (the caption stays)" 2 Loopdeck caption &&
        focus_target &&
        play_and_stop ctrl+F1 "$(typed_keys Return Escape space)" "Enter, Esc and Space"
}

E2E_TITLE[extension]="completing an existing trigger in Defining appends to that macro"
scenario_extension() {
    define_macro ctrl+F1 "keys a b" "pause 0.3" &&
        define_macro ctrl+F1 "keys c d" "pause 0.3" &&
        play_and_stop ctrl+F1 "$(typed abcd)" "the old events and then the new ones"
}

# A kept macro first, so that the Save shows the store still holds it and
# lost only the discarded one.
E2E_TITLE[clean_key]="the clean key during a recording discards it: Save holds no such macro"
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

# The drag's recorded positions come from the saved worksheet: its press
# where the button went down, the moves of its path, its release where it
# came up (the moves before the press, to where it began, are the pointer's
# way there). The path zigzags from CLICK_X, CLICK_Y in three steps of 50 to
# the right, 30 down and up again, inside the target: a corner at every
# point, which no point of a straight line at even speed would be. A worksheet of an older Loopdeck keeps the same drag as
# further presses of the held button, and plays as the same drag.
E2E_TITLE[drag]="a recorded drag, and one of an older worksheet, plays as one press, the path with the button down and one release"
scenario_drag() {
    local file=$E2E_WORK/drag.ws old=$E2E_WORK/old-drag.ws cycle path=() first last i moves
    for ((i = 0; i < 4; i++)); do
        path+=($((CLICK_X + 50 * i)) $((CLICK_Y + 30 * (i % 2))))
    done
    first=$(button_pressed "${path[0]}" "${path[1]}")
    last=$(button_released "${path[6]}" "${path[7]}")
    define_macro ctrl+F1 "drag ${path[*]}" "pause 0.3" || return 1
    save_as "$file" || return 1
    # Move and wheel lines (key code 0) are not key or button lines.
    cycle=$(worksheet_lines "$file" | while IFS=, read -r code down x y _; do
        case $code,$down in
        \**) ;;
        0,*) ;;
        1,1) button_pressed "$x" "$y" ;;
        1,0) button_released "$x" "$y" ;;
        *) echo "unexpected event $code,$down,$x,$y" ;;
        esac
    done)
    # The moves between the press and the release: the path.
    moves=$(worksheet_lines "$file" | awk -F, '
        $1 == 1 && $2 == 1 { held = 1; next }
        $1 == 1 && $2 == 0 { held = 0; next }
        held && $1 == 0 && $2 == 0 { print $3, $4 }')
    if [ "$cycle" != "$first"$'\n'"$last" ] ||
        [ "$moves" != "$(printf '%s %s\n' "${path[@]:2}")" ]; then
        harness_note "recorded drag:"
        worksheet_lines "$file" | sed 's/^/     /' >&2
        fail "the drag is recorded as one press at (${path[0]}, ${path[1]}), the moves of its path and one release at (${path[6]}, ${path[7]})"
        return 1
    fi
    local from
    from=$(mark)
    play_and_stop ctrl+F1 "$cycle" \
        "one press at the first recorded position and one release at the last" &&
        expect_path "$from" "$moves" \
            "the window receives the recorded path as moves with the left button down" || return 1
    # The same drag as an older Loopdeck wrote it: a press at every place.
    {
        printf '*144\r\n**145\r\n***17,162,113\r\n'
        for ((i = 0; i < 8; i += 2)); do
            printf '1,1,%d,%d,150\r\n' "${path[i]}" "${path[i + 1]}"
        done
        printf '1,0,%d,%d,300\r\n' "${path[6]}" "${path[7]}"
    } >"$old"
    load_from "$old" || return 1
    from=$(mark)
    play_and_stop ctrl+F2 "$first"$'\n'"$last" \
        "an older worksheet's drag plays as one press and one release" &&
        expect_path "$from" "$(printf '%s %s\n' "${path[@]:2}")" \
            "an older worksheet's drag moves along its path with the left button down"
}

# A pointer's path with no button down, then a key; the wheel turned down
# three notches and up two. The path plays point by point, each point before
# the key; the turns arrive in their number and order, cycle after cycle.
E2E_TITLE[hover_and_wheel]="a hover path plays point by point before the next key, and wheel turns down and up in their number and order"
scenario_hover_and_wheel() {
    local file=$E2E_WORK/hover.ws path=() i from moves turns
    for ((i = 0; i < 4; i++)); do
        path+=($((CLICK_X + 40 * i)) $((CLICK_Y + 20 * (i % 2))))
    done
    begin_definition ctrl+F1 || return 1
    # Stops well above the record tick, each a corner: each is a point of the
    # path.
    for ((i = 0; i < 8; i += 2)); do
        xdotool mousemove "${path[i]}" "${path[i + 1]}" sleep 0.15
    done
    act keys a
    xdotool click --repeat 3 --delay 150 5 sleep 0.15 click --repeat 2 --delay 150 4
    act pause 0.3
    key "$E2E_SETUP"
    end_definition "the setup key ends the recording" && save_as "$file" || return 1
    # The path's points before the key, as the worksheet keeps them.
    moves=$(worksheet_lines "$file" | awk -F, '/^\*/ { next } $1 != 0 { exit } $2 == 0 { print $3, $4 }')
    turns=$(worksheet_lines "$file" | awk -F, '$1 == 0 && $2 == 1 { printf "%s ", $6 < 0 ? "down" : "up" }')
    if [ "$(printf '%s\n' "$moves" | tail -n 3)" != "$(printf '%s %s\n' "${path[@]:2}")" ] ||
        [ "$turns" != "down down down up up " ]; then
        harness_note "saved worksheet:"
        worksheet_lines "$file" | sed 's/^/     /' >&2
        fail "the recording keeps the path before the key and the five turns of the wheel"
        return 1
    fi
    xdotool mousemove $PARK_X $PARK_Y
    from=$(mark)
    play_and_stop ctrl+F1 "$(typed a; wheel_played "${path[6]}" "${path[7]}" down down down up up)" "the key and the wheel's turns" ||
        return 1
    expect_hover_before_key "$from" "$moves" "$(pressed a)" \
        "the window receives the path point by point before the key" &&
        expect_wheel_cycles "$from" "down down down up up" "the wheel turns down three notches and up two, each cycle"
}

# Right after the cancel the trigger plays at once; the store, saved before
# and after, is the same. The clean key backs out as the setup key does. A
# click into the target window in Defining, as people make to focus it, is
# no trigger: the status line says why and the definition goes on, so that
# the next keys become the trigger and no click ever plays the macro.
E2E_TITLE[cancel]="a definition cancelled with the setup key or the clean key leaves the store as it was; a click in Defining is ignored with a reason, and the definition goes on"
scenario_cancel() {
    local before=$E2E_WORK/cancel-before.ws after=$E2E_WORK/cancel-after.ws
    local clicked=$E2E_WORK/cancel-clicked.ws
    define_macro ctrl+F1 "keys a" "pause 0.2" &&
        save_as "$before" || return 1
    key Num_Lock
    wait_output "the setup key starts a definition (settings disabled)" 5 0 settings_enabled &&
        key Num_Lock &&
        end_definition "the setup key alone cancels the definition" || return 1
    sleep "$E2E_IDLE_TICK"
    key Num_Lock
    wait_output "the setup key starts a definition again" 5 0 settings_enabled &&
        wait_output "the status line names both keys that back out" 5 \
            "Press the trigger keys for the new macro, or Num Lock or Scroll Lock to cancel" \
            last_status &&
        key Scroll_Lock &&
        end_definition "the clean key alone cancels the definition too" &&
        play_and_stop ctrl+F1 "$(typed a)" "the macro defined before the cancels" &&
        save_as "$after" || return 1
    cmp -s "$before" "$after" || {
        harness_note "before: $(worksheet_lines "$before" | tr '\n' ' ')"
        harness_note "after:  $(worksheet_lines "$after" | tr '\n' ' ')"
        fail "the cancelled definitions left the store as it was"
        return 1
    }

    sleep "$E2E_IDLE_TICK"
    key Num_Lock
    wait_output "the setup key starts a definition for the click" 5 0 settings_enabled || return 1
    act click $CLICK_X $CLICK_Y
    wait_output "the status line says why the click is no trigger" 5 \
        "Mouse buttons alone cannot play a macro: press a key, or a key with buttons" last_status &&
        wait_output "the definition goes on after the click" 2 0 settings_enabled || return 1
    press_trigger ctrl+F2 0.15
    sleep "$E2E_SETTLE"
    act keys b
    key Num_Lock
    end_definition "the setup key ends the recording of ctrl+F2, defined after the click" &&
        play_and_stop ctrl+F2 "$(typed b)" "the macro defined after the ignored click" &&
        save_as "$clicked" || return 1
    if worksheet_lines "$clicked" | grep -Eq '^\*\*\*[124](,[124])*$' ||
        [ "$(worksheet_lines "$clicked" | grep -c '^\*\*\*')" -ne 2 ]; then
        harness_note "saved: $(worksheet_lines "$clicked" | tr '\n' ' ')"
        fail "the worksheet holds Ctrl+F1 and Ctrl+F2, and no trigger of buttons alone"
    fi
}

# Clicks the setup key's pick button and waits for the caption's prompt.
begin_setup_pick() {
    focus_loopdeck && click_button pickSetup &&
        wait_output "the caption prompts for the key" 10 "Press any key ......" caption
}

E2E_TITLE[pick_setup_key]="after picking F9 as the setup key, F9 defines macros and Num Lock does nothing"
scenario_pick_setup_key() {
    begin_setup_pick || return 1
    key F9
    wait_output "the caption comes back after the pick" 10 Loopdeck caption &&
        wait_output "the setup key edit reads 120 (F9)" 10 "120 145" hotkeys_shown &&
        focus_target || return 1
    # Num Lock alone is now a combination like any other: Defining would
    # disable the settings at the next idle tick, so they stay enabled past two.
    key Num_Lock
    sleep "$E2E_IDLE_TICK"
    [ "$(settings_enabled)" = 1 ] || { fail "Num Lock no longer starts a definition"; return 1; }
    E2E_SETUP=F9
    define_macro ctrl+F1 "keys q" "pause 0.2" &&
        play_and_stop ctrl+F1 "$(typed q)" "the macro defined with F9"
}

# The macro of TRIGGER holds HELD (x unless told) down when its recording
# stops, so its playback presses it every cycle and never lets go: only
# stopping it releases it.
define_holding_macro() {
    local held=${2:-x}
    begin_definition "$1" || return 1
    act keys c
    act down "$held"
    act pause 0.2
    key "$E2E_SETUP"
    act pause 0.2
    act up "$held"
    end_definition "the setup key ends the recording of $1 while $held is held"
}

# play_holding TRIGGER [HELD]: plays the holding macro until HELD is down.
play_holding() {
    local held=${2:-x} from
    from=$(mark)
    press_trigger "$1"
    wait_first_cycle "$1 plays C and a press of $held" "$from" "$(typed c; pressed "$held")" &&
        wait_output "playback holds $held down" 5 "$(key_code "$held")" keys_down
}

# A third macro added to the saved worksheet by hand plays while its trigger
# is held: F3 held types C again and again, and nothing once it is up.
E2E_TITLE[save_load_restart]="Save and Load across a restart, a Load while a macro plays, and a loaded macro that plays while its trigger is held"
scenario_save_load_restart() {
    local file=$E2E_WORK/two-macros.ws from
    define_macro ctrl+F1 "keys a b" "click $CLICK_X $CLICK_Y" "pause 0.3" &&
        define_holding_macro ctrl+F2 &&
        save_as "$file" || return 1
    [ "$(worksheet_lines "$file" | grep -c '^\*\*\*')" -eq 2 ] || {
        fail "the saved worksheet holds two macros"
        return 1
    }
    [ -z "$(tail -c 1 "$file")" ] || printf '\r\n' >>"$file"
    printf '***114;play=held\r\n67,1,0,0,50\r\n67,0,0,0,250\r\n' >>"$file"
    restart_loopdeck &&
        load_from "$file" || return 1
    play_and_stop ctrl+F1 "$(typed ab; clicked $CLICK_X $CLICK_Y)" "the first loaded macro" &&
        play_holding ctrl+F2 || return 1
    load_while_playing "$file" &&
        expect_all_up "Load while playing releases X" &&
        expect_quiet "nothing is played after the Load" "$(mark)" 1.5 &&
        focus_target || return 1
    from=$(mark)
    press_trigger F3 1.2
    # Let go, it stops within 50 ms; a margin for the machine's load.
    sleep 0.3
    check_cycles "F3 held plays C again and again" "$from" "$(typed c)" || return 1
    if [ "$(cycles_since "$from" "$(typed c)" stopped)" -lt 3 ]; then
        show_events "$from" "$(typed c)"
        fail "F3 held for 1.2 s plays at least three cycles"
        return 1
    fi
    expect_quiet "nothing arrives once F3 is up" "$(mark)" 1 &&
        expect_all_up "no key stays down once F3 is up"
}

# The macro is unsaved: the question comes once the playback has stopped and
# let go of X. Where the click on OK moves the keyboard to the program's
# window, the release goes there, not to the target; the key state shows it
# was sent.
E2E_TITLE[close_while_playing]="closing with OK or the window's close while a macro plays releases what it held before it asks"
scenario_close_while_playing() {
    local from how
    for how in ok close; do
        define_holding_macro ctrl+F1 && play_holding ctrl+F1 || return 1
        from=$(mark)
        if [ "$how" = ok ]; then
            click_button ok
        else
            close_window
        fi
        await_question "closing ($how) while it plays asks about the unsaved macro" &&
            expect_all_up "closing ($how) released X before asking" &&
            answer_question "Don't Save" &&
            wait_for "Don't Save ends loopdeck ($how)" 15 loopdeck_gone || return 1
        if [ "$how" = ok ] && [ -z "$E2E_CLICK_TAKES_KEYBOARD" ]; then
            wait_for "the target saw X released" 5 logged_since "$from" " $(released x) " || return 1
        fi
        [ "$how" = close ] || { start_loopdeck && focus_target; } || return 1
    done
}

# Ctrl+Shift+F2 is read as five codes: Shift and Ctrl (16, 17), their left
# variants (160, 162) and F2 (113). People press the modifiers first and
# hold them while they reach for F2; the idle tick that sees them held before
# F2 comes must not keep the trigger from being seen whole once it does. The
# same macro stopped by all five keys at once comes first, as the control.
# The clean key, held past one stop test, stops the same playback too.
E2E_TITLE[modifiers_first]="Ctrl+Shift+F2 (five codes) held with the modifiers down first stops its playback, and so does the clean key"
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
        expect_quiet "nothing arrives after the stop" "$(mark)" 1.5 || return 1
    from=$(mark)
    press_trigger ctrl+shift+F2
    wait_cycles "Ctrl+Shift+F2 plays A and B once more" "$from" 1 "$cycle" &&
        press_trigger Scroll_Lock &&
        expect_quiet "nothing arrives after the clean key's stop" "$(mark)" 1 &&
        check_cycles "only whole or cut-short cycles of A and B arrived before it" "$from" "$cycle" &&
        expect_all_up "no key stays down after the clean key's stop"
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
        $1 == 0 { next }
        $2 == 1 { if (down[$1]) print "macro " macro ": " $1 " pressed twice"; down[$1] = 1; next }
        $2 == 0 { if (!down[$1]) print "macro " macro ": " $1 " released, never pressed"; down[$1] = 0 }
        END { finish() }'
}

# A real click on the clean key's "..." while recording: the pick it starts is
# answered with F7, then the recording goes on and ends. The click is the
# user working Loopdeck, not content of the macro.
E2E_TITLE[pick_while_recording]="a click on a pick button while recording leaves no click on it and no press without its release"
scenario_pick_while_recording() {
    local file=$E2E_WORK/pick.ws left top right bottom bad
    read -r left top right bottom < <(button_rect pickClean) || {
        fail "the clean key's pick button has a place on the screen"
        return 1
    }
    begin_definition ctrl+F1 || return 1
    act keys a
    # In front, the window takes the click on its button.
    bring_loopdeck_front || return 1
    # A click as people make one, the button down for many record ticks: the
    # window starts the pick only when the button comes up, so the recording
    # has seen the press by then.
    xdotool mousemove $(((left + right) / 2)) $(((top + bottom) / 2)) sleep 0.1 \
        mousedown 1 sleep 0.4 mouseup 1
    wait_output "the click on the pick button starts a pick" 10 "Press any key ......" caption ||
        return 1
    key F7
    wait_output "the caption comes back after the pick" 10 Loopdeck caption &&
        wait_output "the clean key edit reads 118 (F7)" 10 "144 118" hotkeys_shown &&
        focus_target || return 1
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

# The open dialog of Load holds the engine still, as every window of
# Loopdeck's own does: the setup key pressed there (or the first key of a
# file name) starts nothing, and the settings stay enabled. Once the Load is
# over, the setup key starts a definition again.
E2E_TITLE[load_after_setup_key]="the setup key under the open dialog of Load starts nothing; after the Load it starts a definition"
scenario_load_after_setup_key() {
    local file=$E2E_WORK/load.ws
    printf '*144\r\n**145\r\n***17,162,112\r\n65,1,5,5,10\r\n65,0,5,5,500\r\n' >"$file"
    focus_loopdeck && click_button load && await_file_dialog && file_dialog_fill_in "$file" || return 1
    key "$E2E_SETUP"
    # Several idle ticks, busy and quiet, would have seen it.
    sleep 1.2
    [ "$(settings_enabled)" = 1 ] || {
        fail "the setup key under the open dialog starts no definition (settings stay enabled)"
        return 1
    }
    file_dialog_accept &&
        wait_for "the window answers after Load" 10 window_answers &&
        wait_for "Load leaves the setup and clean key edits, Save and Load enabled" 5 settings_all_enabled &&
        wait_output "the worksheet is loaded" 10 "Worksheet: load.ws" worksheet_line || return 1
    focus_target && key "$E2E_SETUP" &&
        wait_output "the setup key after the Load starts a definition" 5 0 settings_enabled &&
        key "$E2E_SETUP" &&
        wait_output "the setup key again backs out of it" 5 1 settings_enabled
}

# start_second_copy STEP: another copy ends by itself and leaves the first
# one in front, as the only copy.
start_second_copy() {
    second_start "$1" &&
        wait_output "the first copy's window comes to the front ($1)" 10 1 in_front &&
        wait_output "one copy runs ($1)" 10 1 copies_running
}

# Minimized, the window must come back too: that half needs a window manager,
# which the Linux edition's test display lacks (nothing iconifies a window).
E2E_TITLE[single_copy]="a second start brings the first copy's window to the front and ends, even when it is minimized"
scenario_single_copy() {
    wait_output "the target window is in front, not Loopdeck" 5 0 in_front &&
        start_second_copy "Loopdeck behind the target" &&
        focus_target || return 1
    if minimize_loopdeck; then
        start_second_copy "Loopdeck minimized" &&
            wait_output "the first copy's window is not minimized" 10 0 loopdeck_minimized &&
            focus_target || return 1
    fi
    # The first copy still works: it is the one that the hotkeys reach.
    define_macro ctrl+F1 "keys a" "pause 0.2" &&
        play_and_stop ctrl+F1 "$(typed a)" "the macro of the first copy"
}

E2E_TITLE[unsaved_changes]="OK asks during a recording, and Cancel lets it go on without the click; OK asks before unsaved macros go: Cancel keeps them, Save keeps them across a restart that loads the remembered worksheet; a picture loaded over them keeps them; a second start hands its worksheet over; the command line wins over the remembered worksheet"
scenario_unsaved_changes() {
    local file=$E2E_WORK/kept.ws other=$E2E_WORK/handed.ws picture=$E2E_WORK/picture.ws
    # A recording under way is unsaved work: OK asks. Cancel lets it go on
    # without the click on OK, and the setup key then ends it.
    begin_definition ctrl+F2 && act keys c || return 1
    click_button ok
    await_question "OK during a recording asks whether to save it: Cancel" &&
        answer_question Cancel &&
        wait_for "the window answers after Cancel" 10 window_answers || return 1
    focus_target && act keys d && key "$E2E_SETUP" &&
        end_definition "the setup key ends the recording that Cancel let go on" &&
        play_and_stop ctrl+F2 "$(typed cd)" "the recording kept by Cancel, without the click on OK" ||
        return 1
    define_macro ctrl+F1 "keys a b" "pause 0.2" &&
        wait_output "the window shows unsaved changes" 5 "No worksheet (unsaved changes)" worksheet_line ||
        return 1
    click_button ok
    await_question "OK asks whether to save the macro: Cancel" &&
        answer_question Cancel &&
        wait_for "the window answers after Cancel" 10 window_answers || return 1
    is_running loopdeck || { fail "Cancel leaves the program running"; return 1; }
    focus_target &&
        play_and_stop ctrl+F1 "$(typed ab)" "the macro kept by Cancel" || return 1

    click_button ok
    await_question "OK asks again: Save" &&
        answer_question Save &&
        await_file_dialog && file_dialog_take "$file" &&
        wait_for "the program ends after the Save" 15 loopdeck_gone &&
        wait_for "the Save wrote $file" 5 test -s "$file" || return 1
    [ "$(worksheet_lines "$file" | grep -c '^\*\*\*')" -eq 2 ] || {
        fail "the saved worksheet holds both macros"
        return 1
    }

    wait_output "the Save is remembered" 5 "$file" remembered_worksheet &&
        start_loopdeck &&
        wait_output "the restart has loaded the remembered worksheet" 10 "Worksheet: kept.ws" \
            worksheet_line &&
        focus_target &&
        play_and_stop ctrl+F1 "$(typed ab)" "the macro saved before the restart" || return 1

    # A picture named like a worksheet: nothing in it is a worksheet's.
    printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\b\6\0\0\0\x1f\x15\xc4\x89' >"$picture"
    focus_loopdeck && click_button load &&
        await_file_dialog && file_dialog_take "$picture" &&
        dismiss_box "an error box tells that the picture is no worksheet" &&
        wait_output "the worksheet is still kept.ws, unchanged" 10 "Worksheet: kept.ws" worksheet_line &&
        focus_target &&
        play_and_stop ctrl+F1 "$(typed ab)" "the macro kept over the picture" || return 1

    cp "$file" "$other"
    second_start "the worksheet handed over" "$other" &&
        wait_output "the running copy has loaded the worksheet handed over" 10 "Worksheet: handed.ws" \
            worksheet_line &&
        wait_output "one copy runs" 10 1 copies_running &&
        wait_output "the worksheet handed over is remembered" 5 "$other" remembered_worksheet ||
        return 1

    close_loopdeck || return 1
    start_loopdeck "$file" &&
        wait_output "the worksheet on the command line wins over the remembered one" 10 \
            "Worksheet: kept.ws" worksheet_line
}

# --- what only the Linux edition has to show ---------------------------------

# A worksheet as the Windows program saves it (CR LF ends, Ctrl+F1 as the
# three codes it reads): keys with Shift, a click inside the probe, a pause.
E2E_TITLE[windows_worksheet]="a worksheet saved by the Windows program plays the same events"
E2E_ONLY[windows_worksheet]="linux: the Windows program reading its own worksheets is save_load_restart"
scenario_windows_worksheet() {
    load_from "$E2E_LINUX_DIR/windows-saved.ws" || return 1
    play_and_stop ctrl+F1 "$(
        pressed Shift_L
        typed a
        released Shift_L
        typed 1
        clicked $CLICK_X $CLICK_Y
    )" "Shift+A, 1 and the click, as the Windows program recorded them"
}

E2E_TITLE[sigterm_holding_shift]="SIGTERM while a macro holds Shift ends the program with no key down"
E2E_ONLY[sigterm_holding_shift]="linux: Windows programs get no signals"
scenario_sigterm_holding_shift() {
    define_holding_macro ctrl+F1 shift && play_holding ctrl+F1 shift || return 1
    signal_loopdeck TERM
    ended_with 0 "SIGTERM ends loopdeck while it plays" &&
        expect_all_up "no key is down after SIGTERM"
}

# The keys of the typing block by their XKB names, in two halves: the digit
# row with the upper letter row, and the two lower rows.
TYPING_UPPER="TLDE AE01 AE02 AE03 AE04 AE05 AE06 AE07 AE08 AE09 AE10 AE11 AE12
              AD01 AD02 AD03 AD04 AD05 AD06 AD07 AD08 AD09 AD10 AD11 AD12"
TYPING_LOWER="AC01 AC02 AC03 AC04 AC05 AC06 AC07 AC08 AC09 AC10 AC11 BKSL
              LSGT AB01 AB02 AB03 AB04 AB05 AB06 AB07 AB08 AB09 AB10"

# define_by_place TRIGGER NAME...: defines the macro of TRIGGER with the keys
# of those XKB names, typed by place.
define_by_place() {
    local trigger=$1
    shift
    begin_definition "$trigger" || return 1
    tap_by_place "$E2E_KEY_DELAY" "$@" || { fail "the probe types $*"; return 1; }
    act pause 0.3
    key "$E2E_SETUP"
    end_definition "the setup key ends the recording of $trigger"
}

# layout_round_trip LAYOUT CODES KEYSYMS: every key of the typing block,
# recorded under LAYOUT as two macros (the upper half on Ctrl+F1, the lower
# on Ctrl+F2), plays back as the same key: the probe names the same keysyms
# KEYSYMS (what each key types unshifted, in the order of the keys). The
# saved worksheet holds CODES, the codes Windows gives those keys there.
layout_round_trip() {
    local layout=$1 codes=$2 file=$E2E_WORK/layout-$1.ws got
    local -a keysyms=($3)
    set_layout "$layout" &&
        define_by_place ctrl+F1 $TYPING_UPPER &&
        define_by_place ctrl+F2 $TYPING_LOWER &&
        play_and_stop ctrl+F1 "$(typed_keys "${keysyms[@]:0:25}")" \
            "the digit row and the upper letter row" &&
        play_and_stop ctrl+F2 "$(typed_keys "${keysyms[@]:25}")" "the two lower rows" || return 1
    # The file dialog is typed in the US layout, whose keys xdotool finds.
    set_layout us && save_as "$file" || return 1
    got=$(worksheet_lines "$file" | awk -F, '!/^\*/ && $1 != 0 && $2 == 1 { printf "%s ", $1 }')
    [ "$got" = "$codes " ] || {
        harness_note "recorded: $got"
        harness_note "Windows:  $codes"
        fail "the $layout keys are recorded with the codes Windows gives them"
    }
}

E2E_TITLE[german_keys]="every key of the typing block on a German layout records Windows' code and plays back"
E2E_ONLY[german_keys]="linux: the test display's layouts are switched by X11 (setxkbmap), which Wine reads once at its start"
scenario_german_keys() {
    layout_round_trip de \
        "220 49 50 51 52 53 54 55 56 57 48 219 221 81 87 69 82 84 90 85 73 79 80 186 187 65 83 68 70 71 72 74 75 76 192 222 191 226 89 88 67 86 66 78 77 188 190 189" \
        "dead_circumflex 1 2 3 4 5 6 7 8 9 0 ssharp dead_acute q w e r t z u i o p udiaeresis plus
         a s d f g h j k l odiaeresis adiaeresis numbersign less y x c v b n m comma period minus"
}

E2E_TITLE[french_keys]="every key of the typing block on a French layout records Windows' code and plays back"
E2E_ONLY[french_keys]="linux: the test display's layouts are switched by X11 (setxkbmap), which Wine reads once at its start"
scenario_french_keys() {
    layout_round_trip fr \
        "222 49 50 51 52 53 54 55 56 57 48 219 187 65 90 69 82 84 89 85 73 79 80 221 186 81 83 68 70 71 72 74 75 76 77 192 220 226 87 88 67 86 66 78 188 190 191 223" \
        "twosuperior ampersand eacute quotedbl apostrophe parenleft minus egrave underscore
         ccedilla agrave parenright equal a z e r t y u i o p dead_circumflex dollar
         q s d f g h j k l m ugrave asterisk less w x c v b n comma semicolon colon exclam"
}

# ü ö ä ß # Z < as German Windows records them (186 192 222 219 191 90 226).
E2E_TITLE[german_windows_worksheet]="a worksheet recorded on German Windows plays the same keys on a German layout"
E2E_ONLY[german_windows_worksheet]="linux: the test display's layouts are switched by X11 (setxkbmap), which Wine reads once at its start"
scenario_german_windows_worksheet() {
    load_from "$E2E_LINUX_DIR/windows-saved-german.ws" && set_layout de &&
        play_and_stop ctrl+F1 "$(typed_keys udiaeresis odiaeresis adiaeresis ssharp numbersign z less)" \
            "the German keys that Windows recorded"
}

# The macro is recorded into the probe and played into a GTK 3 entry, which
# reads keys through its own input method: AltGr must come as the level-three
# shift alone, without an Alt that would make AltGr+Q a shortcut.
E2E_TITLE[altgr_gtk]="a recorded AltGr+Q plays into a GTK 3 entry as @ on a German layout"
E2E_ONLY[altgr_gtk]="linux: GTK and the X11 layouts are the Linux desktop's"
scenario_altgr_gtk() {
    local text=$ARTIFACTS/altgr_gtk.entry gtk
    : >"$text"
    set_layout de &&
        define_macro ctrl+F1 "down ISO_Level3_Shift" "keys q" "up ISO_Level3_Shift" "pause 0.3" ||
        return 1
    NO_AT_BRIDGE=1 /usr/bin/python3 "$E2E_LINUX_DIR/gtk_entry.py" "$text" \
        >>"$ARTIFACTS/altgr_gtk.gtk.log" 2>&1 &
    E2E_PID[gtk]=$!
    wait_for "the GTK entry shows" 20 eval '[ -n "$(window_named "^Loopdeck GTK entry\$")" ]' &&
        gtk=$(window_named "^Loopdeck GTK entry\$") &&
        wait_for "the GTK entry gets the focus" 10 focus_window "$gtk" || return 1
    xdotool keydown ctrl+F1 sleep 0.75 keyup ctrl+F1
    wait_for "the GTK entry receives @ again and again" 15 grep -q '^@@' "$text" || return 1
    # Held down past two idle ticks, the trigger stops the playback.
    xdotool keydown ctrl+F1 sleep 1.5 keyup ctrl+F1
    expect_all_up "no key stays down after the stop" || return 1
    grep -qx '@*' "$text" || {
        harness_note "the entry holds: $(cat "$text")"
        fail "the GTK entry holds nothing but @"
    }
}

E2E_TITLE[stale_wayland_display]="a WAYLAND_DISPLAY left over on a plain X server does not stop the program"
E2E_ONLY[stale_wayland_display]="linux: Wayland is the Linux desktop's"
scenario_stale_wayland_display() {
    close_loopdeck || return 1
    # The program chooses Qt's X11 platform itself, as a desktop session sets none.
    QT_QPA_PLATFORM= WAYLAND_DISPLAY=wayland-0 XDG_SESSION_TYPE=wayland start_loopdeck &&
        focus_target &&
        define_macro ctrl+F1 "keys a" "pause 0.2" &&
        play_and_stop ctrl+F1 "$(typed a)" "the macro recorded with the stale variables"
}

E2E_TITLE[sigterm_during_pick]="SIGTERM while a pick waits for its key ends the program"
E2E_ONLY[sigterm_during_pick]="linux: Windows programs get no signals"
scenario_sigterm_during_pick() {
    begin_setup_pick || return 1
    signal_loopdeck TERM
    ended_with 0 "SIGTERM ends loopdeck during the pick"
}

WAITING_CAPTION="Waiting for every key to come up ......"
waiting_window() { window_named "^$WAITING_CAPTION\$"; }

E2E_TITLE[key_held_at_start]="a key held at start: the window shows and says it waits, SIGTERM ends it, the key's release lets it run"
E2E_ONLY[key_held_at_start]="linux: the wait at the start for keys that X11 reports down is the Linux edition's, and so is SIGTERM"
scenario_key_held_at_start() {
    close_loopdeck || return 1
    xdotool keydown x
    launch_loopdeck
    if ! wait_for "the window shows while X is held, saying that it waits" 15 \
        eval '[ -n "$(waiting_window)" ]'; then
        xdotool keyup x
        return 1
    fi
    signal_loopdeck TERM
    ended_with 0 "SIGTERM ends loopdeck while it waits for X" || {
        xdotool keyup x
        return 1
    }
    launch_loopdeck
    wait_for "the window waits for X again" 15 eval '[ -n "$(waiting_window)" ]'
    local waited=$?
    xdotool keyup x
    [ "$waited" -eq 0 ] &&
        wait_for "once X is up the window is the program's" 10 eval '[ -n "$(loopdeck_window)" ]' &&
        wait_for "the window says where its buttons are" 10 has_button_places &&
        focus_target &&
        define_macro ctrl+F1 "keys a" "pause 0.2" &&
        play_and_stop ctrl+F1 "$(typed a)" "the macro defined after the wait"
}

E2E_TITLE[lost_display_during_pick]="the X server going away during a pick ends the program"
E2E_ONLY[lost_display_during_pick]="linux: Wine's own wineserver, not the program, holds the X connection"
scenario_lost_display_during_pick() {
    local main=$DISPLAY ok=
    close_loopdeck || return 1
    XVFB_LOG=$E2E_WORK/lost.xvfb.log xvfb_start || { fail "a second Xvfb starts"; return 1; }
    E2E_PID[lost_xvfb]=$XVFB_PID
    if start_loopdeck && begin_setup_pick; then
        stop lost_xvfb
        ended_with nonzero "loopdeck ends once its X server has gone" && ok=1
    fi
    export DISPLAY=$main
    stop lost_xvfb
    [ -n "$ok" ]
}

E2E_TITLE[crash_while_playing]="a crash or an abort while a macro holds a key leaves no key down"
E2E_ONLY[crash_while_playing]="linux: Windows programs get no signals"
scenario_crash_while_playing() {
    local signal
    for signal in SEGV ABRT; do
        define_holding_macro ctrl+F1 && play_holding ctrl+F1 || return 1
        signal_loopdeck "$signal"
        ended_with nonzero "SIG$signal ends loopdeck while it plays" &&
            expect_all_up "no key is down after SIG$signal" || return 1
        # The unsaved macro that the crash may have left for a restart is
        # recovery_after_kill's.
        rm -f "$(recovery_worksheet)"
        start_loopdeck && focus_target || return 1
    done
}

# The program as the user nobody, from a folder that user may read.
NOBODY_DIR=/tmp/loopdeck-e2e-nobody-$$
# Started in the background it keeps its job's process id (exec).
as_nobody() {
    exec setpriv --reuid=nobody --regid=nogroup --clear-groups \
        env -i DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb HOME="$NOBODY_DIR" PATH=/usr/bin:/bin "$@"
}
window_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n 1; }

E2E_TITLE[two_users]="a second user's start on the same display refuses in a message box, and starts once the first copy is killed"
E2E_ONLY[two_users]="linux: the display's claim across users is the Linux edition's"
scenario_two_users() {
    local program=$NOBODY_DIR/loopdeck log=$ARTIFACTS/two_users.nobody.log box ok=
    mkdir -p -m 755 "$NOBODY_DIR" && cp "$E2E_PROGRAM" "$program" || return 1
    as_nobody "$program" >"$log" 2>&1 &
    E2E_PID[nobody]=$!
    if wait_for "the second start shows a message box" 15 eval '[ -n "$(window_of "${E2E_PID[nobody]}")" ]'; then
        box=$(window_of "${E2E_PID[nobody]}")
        grep -q "already runs on display $DISPLAY (user root, process ${E2E_PID[loopdeck]})" "$log" ||
            fail "the refusal says who runs the copy ($(cat "$log"))"
        focus_window "$box" && xdotool key Return
        wait_for "the second start ends once its box is closed" 10 \
            eval '! kill -0 "${E2E_PID[nobody]}" 2>/dev/null' && ok=1
        wait "${E2E_PID[nobody]}"
        [ $? -eq 1 ] || { fail "the refused start ends with status 1"; ok=; }
        unset "E2E_PID[nobody]"
    fi
    stop nobody
    [ -n "$ok" ] || { rm -rf "$NOBODY_DIR"; return 1; }

    # No stale claim after a kill -9.
    signal_loopdeck KILL
    ended_with nonzero "kill -9 ends the first copy" || return 1
    as_nobody "$program" >"$log" 2>&1 &
    E2E_PID[nobody]=$!
    ok=
    wait_for "nobody's copy starts once the first is gone" 15 \
        eval '[ "$(xdotool getwindowname "$(window_of "${E2E_PID[nobody]}")" 2>/dev/null)" = Loopdeck ]' &&
        ok=1
    stop nobody
    rm -rf "$NOBODY_DIR"
    [ -n "$ok" ]
}

# Buses of the test's own, with the stand-ins for logind (on the "system"
# bus) and the screen saver; the program started after it uses them.
start_lock_buses() {
    local name
    for name in system session; do
        : >"$E2E_WORK/$name.bus"
        dbus-daemon --session --nofork --print-address=3 3>"$E2E_WORK/$name.bus" >/dev/null 2>&1 &
        E2E_PID[${name}_bus]=$!
    done
    wait_for "the test's buses start" 10 \
        eval '[ -s "$E2E_WORK/system.bus" ] && [ -s "$E2E_WORK/session.bus" ]' || return 1
    DBUS_SYSTEM_BUS_ADDRESS=$(head -n 1 "$E2E_WORK/system.bus")
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$E2E_WORK/session.bus")
    export DBUS_SYSTEM_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS
    "$E2E_LOCK_STANDIN" >"$E2E_WORK/standin.out" 2>&1 &
    E2E_PID[standin]=$!
    wait_for "the stand-ins take their names" 10 grep -q ready "$E2E_WORK/standin.out"
}

stop_lock_buses() {
    stop standin
    stop system_bus
    stop session_bus
    unset DBUS_SYSTEM_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS
}

set_locked_hint() {
    dbus-send --bus="$DBUS_SYSTEM_BUS_ADDRESS" --print-reply --dest=org.freedesktop.login1 \
        /org/freedesktop/login1/session/c1 org.freedesktop.login1.Session.SetLockedHint \
        "boolean:$1" >/dev/null
}

set_screen_saver() {
    dbus-send --bus="$DBUS_SESSION_BUS_ADDRESS" --print-reply --dest=org.freedesktop.ScreenSaver \
        /org/freedesktop/ScreenSaver org.freedesktop.ScreenSaver.SetActive "boolean:$1" >/dev/null
}

E2E_TITLE[locked_session]="at a locked session a playback stops, hotkeys do nothing and a recording leaves out what is typed"
E2E_ONLY[locked_session]="linux: the lock is read from logind and the screen saver on D-Bus"
scenario_locked_session() {
    local ok=
    if close_loopdeck && start_lock_buses && start_loopdeck && focus_target; then
        locked_session_steps && ok=1
        close_loopdeck || ok=
    fi
    stop_lock_buses
    [ -n "$ok" ]
}

locked_session_steps() {
    local from
    # A playback running as the screen locks stops and lets go of its key.
    define_holding_macro ctrl+F1 && play_holding ctrl+F1 || return 1
    set_locked_hint true || { fail "the stand-in takes the lock"; return 1; }
    expect_all_up "the lock stops the playback and releases X" &&
        expect_quiet "nothing plays at the lock screen" "$(mark)" 1.5 || return 1
    # No hotkey works while locked.
    key Num_Lock
    sleep "$E2E_IDLE_TICK"
    sleep "$E2E_IDLE_TICK"
    [ "$(settings_enabled)" = 1 ] || { fail "Num Lock starts no definition while locked"; return 1; }
    from=$(mark)
    press_trigger ctrl+F1
    expect_quiet "the trigger plays nothing while locked" "$from" 2 || return 1
    set_locked_hint false
    sleep "$E2E_IDLE_TICK"
    # What is typed while the screen saver runs stays out of a recording.
    begin_definition ctrl+F2 || return 1
    act keys a
    set_screen_saver true
    sleep 0.3
    xdotool key --delay "$E2E_KEY_DELAY" p w
    set_screen_saver false
    sleep 0.3
    act keys b
    act pause 0.2
    key Num_Lock
    end_definition "the setup key ends the recording after the unlock" &&
        play_and_stop ctrl+F2 "$(typed ab)" "the keys typed before and after the lock, not those at it"
}

E2E_TITLE[display_taken_over]="another program taking the display's claim over ends the program with a message"
E2E_ONLY[display_taken_over]="linux: the display's claim is an X selection of the Linux edition's"
scenario_display_taken_over() {
    local out=$E2E_WORK/taker.out ok=
    "$E2E_PROBE" take-selection _LOOPDECK_S0 >"$out" 2>&1 &
    E2E_PID[taker]=$!
    wait_for "the selection is taken" 10 grep -qx taken "$out" &&
        ended_with 1 "loopdeck ends once its claim is taken" &&
        grep -q "has taken this display over" "$ARTIFACTS/display_taken_over.program.log" && ok=1
    [ -n "$ok" ] || fail "the program says why it ends"
    stop taker
    [ -n "$ok" ]
}

# The list of macros, worked as a user works it with the mouse.
E2E_TITLE[macro_list]="the list shows two recorded macros; one renamed and set to two cycles plays exactly two, the other deleted after its question does nothing, and Play once types one cycle into the window used before"
scenario_macro_list() {
    local from idle="Press Num Lock, then the keys for a new trigger, to record a macro"
    define_macro ctrl+F1 "keys a b" "pause 0.3" && define_macro ctrl+F2 "keys c" "pause 0.3" &&
        wait_output "both macros are listed, in lookup order" 5 \
            "$(printf 'Ctrl+F1|4|until stopped\nCtrl+F2|2|until stopped')" listed_rows 1,3,5 &&
        # After the hint that says how to play the macro just recorded
        # (5 s, or until the next change).
        wait_output "the status line is back in Idle" 10 "$idle" last_status || return 1

    select_row Ctrl+F1 && rename_selected notes &&
        wait_output "the macro is renamed" 5 "$(printf 'Ctrl+F1|notes\nCtrl+F2|')" listed_rows 1,2 &&
        set_repeat_selected 2 &&
        wait_output "its repeat count is 2" 5 "$(printf 'Ctrl+F1|2 times\nCtrl+F2|until stopped')" \
            listed_rows 1,5 || return 1

    focus_target || return 1
    from=$(mark)
    press_trigger ctrl+F1
    wait_cycles "ctrl+F1 plays its two cycles" "$from" 2 "$(typed ab)" &&
        expect_quiet_after_cycles "no third cycle" "$from" 2 "$(typed ab)" || return 1

    # Played, Ctrl+F1 went to the end of the list.
    wait_output "the played macro moves to the end" 5 "$(printf 'Ctrl+F2\nCtrl+F1')" listed_rows 1 &&
        select_row Ctrl+F2 && delete_selected &&
        wait_output "Yes deletes it" 5 "Ctrl+F1|notes" listed_rows 1,2 || return 1
    focus_target || return 1
    from=$(mark)
    press_trigger ctrl+F2
    expect_quiet "the deleted macro's trigger plays nothing" "$from" 2 || return 1

    # The user comes from the target to Loopdeck and asks for one cycle: the
    # window minimizes for it, and the cycle goes to the window used before.
    from=$(mark)
    select_row Ctrl+F1 && play_once_selected &&
        wait_cycles "Play once types one cycle into the target" "$from" 1 "$(typed ab)" &&
        expect_quiet_after_cycles "and only one" "$from" 1 "$(typed ab)" &&
        back_after_play_once &&
        wait_output "the status line says Idle" 5 "$idle" last_status &&
        expect_all_up "no key stays down after Play once"
}

# expect_quiet_after_cycles STEP MARK N CYCLE: once the log has been quiet a
# while, exactly N cycles arrived since MARK.
expect_quiet_after_cycles() {
    local step=$1 from=$2 count=$3 cycle=$4 got
    sleep "$E2E_QUIET"
    got=$(cycles_since "$from" "$cycle")
    [ "$got" = "$count" ] && [ "$(played_since "$from" | wc -l)" -eq $((count * $(printf '%s\n' "$cycle" | wc -l))) ] && return 0
    show_events "$from" "$cycle"
    fail "$step (wanted exactly $count cycles, got $got)"
}

# --- the recovery worksheet ------------------------------------------------------

# A run that ends without a word loses nothing older than 10 s: the unsaved
# macro waits in the recovery worksheet, which is written only once its
# change is that old, and the next start asks before anything else.
E2E_TITLE[recovery_after_kill]="a macro recorded more than 10 s before the program is killed comes back at the next start with Restore, and Don't Save removes the recovery worksheet"
scenario_recovery_after_kill() {
    local recovery
    recovery=$(recovery_worksheet)
    define_macro ctrl+F1 "keys a b" "pause 0.3" || return 1
    [ ! -e "$recovery" ] || { fail "no recovery worksheet right after the change"; return 1; }
    wait_for "the recovery worksheet is written 10 s after the change" 15 test -s "$recovery" &&
        kill_loopdeck "kill -9 ends loopdeck" || return 1
    [ "$(worksheet_lines "$recovery" | grep -c '^\*\*\*')" -eq 1 ] ||
        { fail "the recovery worksheet holds the macro"; return 1; }
    start_loopdeck && await_question "the next start asks whether to restore the macros" &&
        answer_question Restore &&
        wait_output "restored, the macro is unsaved work" 10 "No worksheet (unsaved changes)" \
            worksheet_line &&
        focus_target &&
        play_and_stop ctrl+F1 "$(typed ab)" "the restored macro" &&
        close_loopdeck || return 1
    [ ! -e "$recovery" ] || fail "Don't Save removes the recovery worksheet"
}

# A signal cannot ask: the unsaved work, with the recording under way as if
# the setup key had ended it, goes to the recovery worksheet at once, and
# comes back as unsaved work of the worksheet it belonged to.
E2E_TITLE[recovery_after_sigterm]="SIGTERM during a recording keeps it with the unsaved macros, which the next start restores as unsaved changes of their worksheet"
E2E_ONLY[recovery_after_sigterm]="linux: Windows programs get no signals"
scenario_recovery_after_sigterm() {
    local file=$E2E_WORK/before-signal.ws recovery
    recovery=$(recovery_worksheet)
    define_macro ctrl+F1 "keys a b" "pause 0.3" && save_as "$file" &&
        begin_definition ctrl+F2 && act keys c && act pause 0.3 || return 1
    signal_loopdeck TERM
    ended_with 0 "SIGTERM ends loopdeck during the recording" || return 1
    [ -s "$recovery" ] || { fail "SIGTERM wrote the recovery worksheet"; return 1; }
    [ "$(worksheet_lines "$recovery" | head -n 1)" = "// Loopdeck's unsaved macros, of the worksheet $file" ] ||
        { fail "the recovery worksheet names the worksheet the macros belonged to"; return 1; }
    start_loopdeck && await_question "the next start asks whether to restore the macros" &&
        answer_question Restore &&
        wait_output "restored as unsaved changes of their worksheet" 10 \
            "Worksheet: before-signal.ws (unsaved changes)" worksheet_line &&
        focus_target &&
        play_and_stop ctrl+F2 "$(typed c)" "the recording that SIGTERM cut short" &&
        play_and_stop ctrl+F1 "$(typed ab)" "the saved macro" &&
        close_loopdeck || return 1
    [ ! -e "$recovery" ] || fail "Don't Save removes the recovery worksheet"
}
