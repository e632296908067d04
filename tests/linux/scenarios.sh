# The scenarios of the end-to-end stage of the Linux edition
# (tests/linux/e2e.sh), each with a fresh loopdeck and a fresh
# probe window that has the focus: the Windows edition's scenarios on X11,
# and what only the Linux edition has to show.

E2E_SCENARIOS=(typical_use trigger_after_click trigger_after_typing own_keys_while_recording
               extension clean_key drag cancel pick_setup_key save_load_restart
               close_while_playing modifiers_first windows_worksheet sigterm_holding_shift
               german_keys french_keys german_windows_worksheet altgr_gtk stale_wayland_display
               sigterm_during_pick key_held_at_start lost_display_during_pick
               crash_while_playing two_users display_taken_over locked_session
               unsaved_macros macro_list)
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
    [save_load_restart]="Save and Load across a restart, and a worksheet loaded while a macro plays"
    [close_while_playing]="closing with OK or Esc while a macro plays releases what it held before it asks"
    [unsaved_macros]="closing with unsaved macros asks: Cancel keeps them, Save keeps them for the next start; a picture loaded over them keeps them"
    [modifiers_first]="Ctrl+Shift+F2 (five codes) held with the modifiers down first stops its playback"
    [windows_worksheet]="a worksheet saved by the Windows program plays the same events"
    [sigterm_holding_shift]="SIGTERM while a macro holds Shift ends the program with no key down"
    [german_keys]="every key of the typing block on a German layout records Windows' code and plays back"
    [french_keys]="every key of the typing block on a French layout records Windows' code and plays back"
    [german_windows_worksheet]="a worksheet recorded on German Windows plays the same keys on a German layout"
    [altgr_gtk]="a recorded AltGr+Q plays into a GTK 3 entry as @ on a German layout"
    [stale_wayland_display]="a WAYLAND_DISPLAY left over on a plain X server does not stop the program"
    [sigterm_during_pick]="SIGTERM while a pick waits for its key ends the program"
    [key_held_at_start]="a key held at start: the window shows and says it waits, SIGTERM ends it, the key's release lets it run"
    [lost_display_during_pick]="the X server going away during a pick ends the program"
    [crash_while_playing]="a crash or an abort while a macro holds a key leaves no key down"
    [display_taken_over]="another program taking the display's claim over ends the program with a message"
    [locked_session]="at a locked session a playback stops, hotkeys do nothing and a recording leaves out what is typed"
    [macro_list]="the list shows two recorded macros; one renamed and set to two cycles plays exactly two, the other deleted does nothing, and Play once types one cycle into the window used before"
    [two_users]="a second user's start on the same display refuses in a message box, and starts once the first copy is killed"
)

# The X key codes of the keys that macros hold here (the US keymap of Xvfb).
XK_X=53 XK_SHIFT_L=50

scenario_typical_use() {
    define_macro ctrl+F1 "keys a b c" "click $CLICK_X $CLICK_Y" "pause 0.3" &&
        play_and_stop ctrl+F1 "$(typed abc; clicked $CLICK_X $CLICK_Y)" "the keys and the click" &&
        expect_quiet "nothing arrives after the stop" "$(mark)" 1.5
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

# Right after start the window has the focus with a "..." button focused, as
# here (no window manager on Xvfb: the test gives the focus itself).
# While recording, the window acts on none of its own keys: Enter or Esc would
# end the program, Space would start a pick. The keys are recorded as any
# others, and played back into the target.
scenario_own_keys_while_recording() {
    focus_loopdeck || return 1
    begin_definition ctrl+F1 || return 1
    xdotool key --delay "$E2E_KEY_DELAY" Return Escape space
    # Long enough for the window to have acted on any of them.
    sleep 1.2
    is_running loopdeck || { fail "Enter or Esc while recording leaves the program running"; return 1; }
    wait_output "no pick starts while recording (the caption stays)" 2 Loopdeck caption || return 1
    key "$E2E_SETUP"
    end_definition "the setup key ends the recording" || return 1
    is_running loopdeck || { fail "the program still runs after the recording"; return 1; }
    wait_output "no pick started (the caption stays)" 2 Loopdeck caption &&
        focus_probe &&
        play_and_stop ctrl+F1 "$(typed_keys Return Escape space)" "Enter, Esc and Space"
}

scenario_extension() {
    define_macro ctrl+F1 "keys a b" "pause 0.3" &&
        define_macro ctrl+F1 "keys c d" "pause 0.3" &&
        play_and_stop ctrl+F1 "$(typed abcd)" "the old events and then the new ones"
}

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

scenario_drag() {
    local file=$E2E_WORK/drag.ws cycle presses from
    define_macro ctrl+F1 "drag 400 580 450 610 500 640 550 670" "pause 0.3" || return 1
    save_as "$file" || return 1
    cycle=$(worksheet_lines "$file" | awk -F, '
        /^\*/ { next }
        $1 == 1 && $2 == 1 { print "ButtonPress 1", $3, $4; next }
        $1 == 1 && $2 == 0 { print "ButtonRelease 1", $3, $4; next }
        { print "unexpected event", $0 }')
    presses=$(printf '%s\n' "$cycle" | grep -c '^ButtonPress')
    if [ "$presses" -lt 3 ] || [ "$(printf '%s\n' "$cycle" | grep -vc '^ButtonPress')" -ne 1 ] ||
        ! printf '%s\n' "$cycle" | tail -n 1 | grep -q '^ButtonRelease 1 550 670$' ||
        ! printf '%s\n' "$cycle" | head -n 1 | grep -q '^ButtonPress 1 400 580$'; then
        harness_note "recorded drag:"
        printf '%s\n' "$cycle" | sed 's/^/     /' >&2
        fail "the drag is recorded as presses from (400, 580) on and one release at (550, 670)"
        return 1
    fi
    # The presses after the first are the path: played as moves with the
    # button down, so the probe sees one press, the path and one release.
    from=$(mark)
    play_and_stop ctrl+F1 "$(printf '%s\n' "$cycle" | sed -n '1p;$p')" \
        "one press at the first recorded position and one release at the last" &&
        expect_path "$from" "$(printf '%s\n' "$cycle" | sed '1d;$d' | cut -d' ' -f3,4)" \
            "the probe receives the recorded path as motion with button 1 down"
}

scenario_cancel() {
    local before=$E2E_WORK/cancel-before.ws after=$E2E_WORK/cancel-after.ws
    define_macro ctrl+F1 "keys a" "pause 0.2" &&
        save_as "$before" || return 1
    key Num_Lock
    wait_output "the setup key starts a definition (settings disabled)" 5 0 settings &&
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

scenario_pick_setup_key() {
    focus_loopdeck && click_button pickSetup || return 1
    wait_output "the caption prompts for the key" 10 "Press any key ......" caption || return 1
    key F9
    wait_output "the caption comes back after the pick" 10 Loopdeck caption || return 1
    focus_probe || return 1
    # Num Lock alone is now a combination like any other: Defining would
    # disable the settings at the next idle tick, so they stay enabled past two.
    key Num_Lock
    sleep 1.2
    [ "$(settings)" = 1 ] || { fail "Num Lock no longer starts a definition"; return 1; }
    E2E_SETUP=F9
    define_macro ctrl+F1 "keys q" "pause 0.2" &&
        play_and_stop ctrl+F1 "$(typed q)" "the macro defined with F9"
}

# The macro holds X down when its recording stops, so its playback presses X
# every cycle and never lets go: only stopping it releases X.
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

# key_is_down CODE: the X key code is down.
key_is_down() { keys_down | tr ' ' '\n' | grep -qx "$1"; }

play_holding() {
    local from
    from=$(mark)
    press_trigger "$1"
    wait_for "$1 plays C and holds ${3:-X} down" 10 logged_since "$from" " KeyPress ${3:-x} " &&
        wait_for "playback holds ${3:-X} down" 5 key_is_down "${2:-$XK_X}"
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
    # Load while it plays: the macro goes on typing into whatever has the
    # focus, the file dialog too, so the file comes the way a file manager
    # sends it: a second start hands it to this copy, which loads it as Load
    # does.
    "$E2E_PROGRAM" "$file" >>"$ARTIFACTS/$E2E_NAME.program.log" 2>&1 || {
        fail "a second start hands $file over and ends with status 0"
        return 1
    }
    expect_all_up "Load while playing releases X" &&
        expect_quiet "nothing is played after the Load" "$(mark)" 1.5
}

scenario_close_while_playing() {
    define_holding_macro ctrl+F1 && play_holding ctrl+F1 || return 1
    click_button ok
    # The macro is unsaved: the question comes once the playback has
    # stopped. The click gives the program's window the X focus, so the
    # release goes there, not to the probe; the server's key state shows it
    # was sent.
    await_question "OK while it plays asks about the unsaved macro" &&
        expect_all_up "closing with OK released X before asking" &&
        click_button questionDontSave &&
        wait_for "Don't Save ends loopdeck" 15 loopdeck_gone || return 1
    unset "E2E_PID[loopdeck]"
    start_loopdeck && focus_probe &&
        define_holding_macro ctrl+F1 && play_holding ctrl+F1 || return 1
    # Esc in the window ends the program as the close button does; without a
    # window manager there is no close button to click.
    focus_loopdeck && key Escape &&
        await_question "Esc while it plays asks about the unsaved macro" &&
        expect_all_up "closing with Esc released X before asking" &&
        click_button questionDontSave &&
        wait_for "Don't Save ends loopdeck" 15 loopdeck_gone
}

# A box of the program's other than its window (an error, a question).
program_box() {
    xdotool search --onlyvisible --name '^Loopdeck$' 2>/dev/null | grep -vx "$(loopdeck_window)" | head -n 1
}

# dismiss_box STEP: waits for the program's box and presses its OK.
dismiss_box() {
    wait_for "$1" 15 eval '[ -n "$(program_box)" ]' &&
        wait_for "the box gets the focus" 10 focus_window "$(program_box)" &&
        key Return &&
        wait_for "the box goes" 10 eval '[ -z "$(program_box)" ]'
}

scenario_unsaved_macros() {
    local file=$E2E_WORK/unsaved.ws picture=$E2E_WORK/picture.ws
    rm -f "$file"
    define_macro ctrl+F1 "keys a b" || return 1
    click_button ok
    await_question "OK with an unsaved macro asks" &&
        click_button questionCancel || return 1
    sleep 1
    is_running loopdeck || {
        fail "Cancel keeps the program"
        return 1
    }
    focus_probe && play_and_stop ctrl+F1 "$(typed ab)" "the macro kept after Cancel" || return 1

    click_button ok
    await_question "OK asks again" && click_button questionSave &&
        file_dialog Save "$file" &&
        wait_for "Save ends loopdeck once saved" 15 loopdeck_gone || return 1
    unset "E2E_PID[loopdeck]"
    [ "$(worksheet_lines "$file" | grep -c '^\*\*\*')" -eq 1 ] || {
        fail "the saved worksheet holds the macro"
        return 1
    }
    # The worksheet last saved comes back at the start.
    start_loopdeck && focus_probe &&
        play_and_stop ctrl+F1 "$(typed ab)" "the macro after a restart" || return 1

    # A picture is no worksheet: loaded over the macros, it keeps them.
    printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR' >"$picture"
    focus_loopdeck && click_button load && file_dialog Load "$picture" &&
        dismiss_box "loading a picture says it is no worksheet" &&
        focus_probe && play_and_stop ctrl+F1 "$(typed ab)" "the macro after the picture"
}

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

# A worksheet as the Windows program saves it (CR LF ends, Ctrl+F1 as the
# three codes it reads): keys with Shift, a click inside the probe, a pause.
scenario_windows_worksheet() {
    local file=$E2E_LINUX_DIR/windows-saved.ws
    load_from "$file" || return 1
    play_and_stop ctrl+F1 "$(
        pressed Shift_L
        typed a
        printf 'KeyRelease Shift_L\n'
        typed 1
        clicked $CLICK_X $CLICK_Y
    )" "Shift+A, 1 and the click, as the Windows program recorded them"
}

scenario_sigterm_holding_shift() {
    define_holding_macro ctrl+F1 shift && play_holding ctrl+F1 "$XK_SHIFT_L" Shift_L || return 1
    kill -TERM "${E2E_PID[loopdeck]}"
    wait_for "SIGTERM ends loopdeck while it plays" 15 loopdeck_gone || return 1
    wait "${E2E_PID[loopdeck]}"
    local status=$?
    unset "E2E_PID[loopdeck]"
    [ "$status" -eq 0 ] || { fail "SIGTERM ends loopdeck with status 0 (got $status)"; return 1; }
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
    "$E2E_PROBE" tap "$E2E_KEY_DELAY" "$@" || { fail "the probe types $*"; return 1; }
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
    got=$(worksheet_lines "$file" | awk -F, '!/^\*/ && $2 == 1 { printf "%s ", $1 }')
    [ "$got" = "$codes " ] || {
        harness_note "recorded: $got"
        harness_note "Windows:  $codes"
        fail "the $layout keys are recorded with the codes Windows gives them"
    }
}

scenario_german_keys() {
    layout_round_trip de \
        "220 49 50 51 52 53 54 55 56 57 48 219 221 81 87 69 82 84 90 85 73 79 80 186 187 65 83 68 70 71 72 74 75 76 192 222 191 226 89 88 67 86 66 78 77 188 190 189" \
        "dead_circumflex 1 2 3 4 5 6 7 8 9 0 ssharp dead_acute q w e r t z u i o p udiaeresis plus
         a s d f g h j k l odiaeresis adiaeresis numbersign less y x c v b n m comma period minus"
}

scenario_french_keys() {
    layout_round_trip fr \
        "222 49 50 51 52 53 54 55 56 57 48 219 187 65 90 69 82 84 89 85 73 79 80 221 186 81 83 68 70 71 72 74 75 76 77 192 220 226 87 88 67 86 66 78 188 190 191 223" \
        "twosuperior ampersand eacute quotedbl apostrophe parenleft minus egrave underscore
         ccedilla agrave parenright equal a z e r t y u i o p dead_circumflex dollar
         q s d f g h j k l m ugrave asterisk less w x c v b n comma semicolon colon exclam"
}

# ü ö ä ß # Z < as German Windows records them (186 192 222 219 191 90 226).
scenario_german_windows_worksheet() {
    load_from "$E2E_LINUX_DIR/windows-saved-german.ws" && set_layout de &&
        play_and_stop ctrl+F1 "$(typed_keys udiaeresis odiaeresis adiaeresis ssharp numbersign z less)" \
            "the German keys that Windows recorded"
}

# The macro is recorded into the probe and played into a GTK 3 entry, which
# reads keys through its own input method: AltGr must come as the level-three
# shift alone, without an Alt that would make AltGr+Q a shortcut.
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

scenario_stale_wayland_display() {
    close_loopdeck || return 1
    # The program chooses Qt's X11 platform itself, as a desktop session sets none.
    QT_QPA_PLATFORM= WAYLAND_DISPLAY=wayland-0 XDG_SESSION_TYPE=wayland start_loopdeck &&
        focus_probe &&
        define_macro ctrl+F1 "keys a" "pause 0.2" &&
        play_and_stop ctrl+F1 "$(typed a)" "the macro recorded with the stale variables"
}

scenario_sigterm_during_pick() {
    focus_loopdeck && click_button pickSetup || return 1
    wait_output "the caption prompts for the key" 10 "Press any key ......" caption || return 1
    kill -TERM "${E2E_PID[loopdeck]}"
    ended_with 0 "SIGTERM ends loopdeck during the pick"
}

WAITING_CAPTION="Waiting for every key to come up ......"
waiting_window() { window_named "^$WAITING_CAPTION\$"; }

scenario_key_held_at_start() {
    close_loopdeck || return 1
    xdotool keydown x
    launch_loopdeck
    if ! wait_for "the window shows while X is held, saying that it waits" 15 \
        eval '[ -n "$(waiting_window)" ]'; then
        xdotool keyup x
        return 1
    fi
    kill -TERM "${E2E_PID[loopdeck]}"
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
        focus_probe &&
        define_macro ctrl+F1 "keys a" "pause 0.2" &&
        play_and_stop ctrl+F1 "$(typed a)" "the macro defined after the wait"
}

scenario_lost_display_during_pick() {
    local main=$DISPLAY ok=
    close_loopdeck || return 1
    XVFB_LOG=$E2E_WORK/lost.xvfb.log xvfb_start || { fail "a second Xvfb starts"; return 1; }
    E2E_PID[lost_xvfb]=$XVFB_PID
    if start_loopdeck && focus_loopdeck && click_button pickSetup &&
        wait_output "the caption prompts for the key" 10 "Press any key ......" caption; then
        stop lost_xvfb
        ended_with nonzero "loopdeck ends once its X server has gone" && ok=1
    fi
    export DISPLAY=$main
    stop lost_xvfb
    [ -n "$ok" ]
}

scenario_crash_while_playing() {
    local signal
    for signal in SEGV ABRT; do
        define_holding_macro ctrl+F1 && play_holding ctrl+F1 || return 1
        kill -"$signal" "${E2E_PID[loopdeck]}"
        ended_with nonzero "SIG$signal ends loopdeck while it plays" &&
            expect_all_up "no key is down after SIG$signal" || return 1
        start_loopdeck && focus_probe || return 1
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
    kill -KILL "${E2E_PID[loopdeck]}"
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

scenario_locked_session() {
    local ok=
    if close_loopdeck && start_lock_buses && start_loopdeck && focus_probe; then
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
    [ "$(settings)" = 1 ] || { fail "Num Lock starts no definition while locked"; return 1; }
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

# The list's rows as the window last showed them, one a line: the columns
# named by number (1 trigger, 2 name, 3 events, 4 length, 5 plays, 6 speed,
# 7 state), joined by "|".
listed_rows() {
    awk -v fields="$1" '
        $1 == "rows" { n = 0; delete rows; next }
        $1 == "row" { line = $0; for (i = 1; i <= 6; i++) sub(/^[^ ]* /, "", line); rows[++n] = line }
        END {
            split(fields, f, ",")
            for (r = 1; r <= n; r++) {
                split(rows[r], col, "|"); out = ""
                for (i = 1; i in f; i++) out = out (i > 1 ? "|" : "") col[f[i]]
                print out
            }
        }' "$STATE_LOG"
}

# click_row TRIGGER: a click on the row of that trigger.
click_row() {
    local x y
    read -r x y < <(awk -v trigger="$1" '
        $1 == "row" { line = $0; for (i = 1; i <= 6; i++) sub(/^[^ ]* /, "", line)
                      split(line, col, "|"); if (col[1] == trigger) { x = $3 + 20; y = $4 + int($6 / 2) } }
        END { if (x == "") exit 1; print x, y }' "$STATE_LOG") || return 1
    xdotool mousemove "$x" "$y" sleep 0.1 click 1
}

# list_dialog TITLE KEYS...: the dialog titled TITLE gets the focus and the
# keys ("type TEXT" for text), then Return.
list_dialog() {
    local title=$1 dialog
    shift
    wait_for "the $title dialog appears" 15 eval '[ -n "$(window_named "^$title\$")" ]' || return 1
    dialog=$(window_named "^$title\$")
    wait_for "the $title dialog gets the focus" 10 focus_window "$dialog" || return 1
    xdotool key ctrl+a
    xdotool type --delay 30 "$1"
    xdotool key Return
    until_gone 5 "$title" || fail "the $title dialog closes on Return"
}

last_status() { grep '^status ' "$STATE_LOG" | tail -n 1 | cut -d' ' -f2-; }

scenario_macro_list() {
    local from idle="Press Num Lock, then the keys for a new trigger, to record a macro"
    define_macro ctrl+F1 "keys a b" "pause 0.3" && define_macro ctrl+F2 "keys c" "pause 0.3" &&
        wait_output "both macros are listed, in lookup order" 5 \
            "$(printf 'Ctrl+F1|4|until stopped\nCtrl+F2|2|until stopped')" listed_rows 1,3,5 &&
        wait_output "the status line is back in Idle" 5 "$idle" last_status || return 1

    click_row Ctrl+F1 && click_button rename && list_dialog Rename notes &&
        wait_output "the macro is renamed" 5 "$(printf 'Ctrl+F1|notes\nCtrl+F2|')" listed_rows 1,2 &&
        click_button properties && list_dialog "Macro properties" 2 &&
        wait_output "its repeat count is 2" 5 "$(printf 'Ctrl+F1|2 times\nCtrl+F2|until stopped')" \
            listed_rows 1,5 || return 1

    focus_probe || return 1
    from=$(mark)
    press_trigger ctrl+F1
    wait_cycles "ctrl+F1 plays its two cycles" "$from" 2 "$(typed ab)" &&
        expect_quiet_after_cycles "no third cycle" "$from" 2 "$(typed ab)" || return 1

    # Played, Ctrl+F1 went to the end of the list.
    wait_output "the played macro moves to the end" 5 "$(printf 'Ctrl+F2\nCtrl+F1')" listed_rows 1 &&
        click_row Ctrl+F2 && click_button delete &&
        wait_for "Delete asks first" 15 eval '[ -n "$(program_box)" ]' &&
        wait_for "the question gets the focus" 10 focus_window "$(program_box)" &&
        key Return &&
        wait_output "Yes deletes it" 5 "Ctrl+F1|notes" listed_rows 1,2 || return 1
    focus_probe || return 1
    from=$(mark)
    press_trigger ctrl+F2
    expect_quiet "the deleted macro's trigger plays nothing" "$from" 2 || return 1

    # Play once: the window minimizes for the pause. Without a window manager
    # nothing takes it away or gives the focus back to the probe, so the
    # test does that itself; nor can the window take the focus back after
    # the cycle, so its return shows only in the status line.
    from=$(mark)
    click_row Ctrl+F1 && click_button playOnce && focus_probe &&
        wait_cycles "Play once types one cycle into the probe" "$from" 1 "$(typed ab)" &&
        expect_quiet_after_cycles "and only one" "$from" 1 "$(typed ab)" &&
        wait_output "the status line says Idle" 5 "$idle" last_status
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
