# The Linux edition's driver of the end-to-end scenarios
# (tests/e2e/scenarios.sh lists the interface; tests/linux/e2e.sh runs them),
# also used by scripts/demo.sh and scripts/figures-linux; sourced after
# scripts/lib.sh.
#
# A private Xvfb (tests/support/xvfb.sh: the fixture's, or x_start's) without
# a window manager; xdotool is the user. The probe window (loopdeck-x11-probe)
# logs every key and button event that reaches it; the program's window is
# read from its caption and from the log it writes when LOOPDECK_TEST_LOG
# names one (the settings' state, the buttons' places). Keys go to whichever
# window has the X focus, so the tests give it explicitly.
#
#   x_start                    a private Xvfb of its own, DISPLAY set, auto-repeat
#                              off; e2e_cleanup ends it
#   e2e_begin NAME, e2e_end    around each scenario (see e2e_run_scenarios)
#   start_loopdeck [ARG...]    the program, with its window up
#   launch_loopdeck [ARG...]   the program, not waiting for anything
#   ended_with STATUS STEP     waits for the program to end with STATUS
#   start_probe LOG            the probe window, focused
#   focus_probe, focus_loopdeck
#   settings                   1 when the settings are enabled (Idle), else 0
#   click_button NAME          a click on pickSetup, pickClean, load, save,
#                              clean, ok, the hotkeysOn check box, or the list's playOnce, rename,
#                              delete, properties; on questionSave, questionDontSave
#                              or questionCancel while the question about
#                              unsaved changes shows
#   await_question STEP        waits for that question to show
#   fail STEP                  names the step, shows the probe's last lines,
#                              keeps a screenshot under ARTIFACTS; returns 1
#   set_layout LAYOUT          the display's keyboard layout (e2e_end goes
#                              back to US)
#   listed_rows COLUMNS, click_row TRIGGER, list_dialog TITLE TEXT, last_status
#                              the list of macros and the status line
#   signal_loopdeck SIGNAL, ended_with STATUS STEP
#                              a signal to the program; it ends with STATUS
#   the rest of the interface of tests/e2e/scenarios.sh

source "$LOOPDECK_ROOT/tests/support/e2e_checks.sh"
source "$LOOPDECK_ROOT/tests/support/xvfb.sh"

E2E_EDITION=linux
PROBE_TITLE="Loopdeck test probe"
# Below the program's window (with its list of macros), which Qt centres on
# the 1024 x 768 screen.
PROBE_X=100 PROBE_Y=510 PROBE_W=820 PROBE_H=250
CLICK_X=400 CLICK_Y=600
PARK_X=850 PARK_Y=740

# The keys of the triggers used here and the clean key, as the probe names
# them: typed by the test itself they reach the probe too, and are no part of
# what plays.
TRIGGER_KEYS="Control_L Shift_L F1 F2 F3 F4 Scroll_Lock"
E2E_SETTLE=${E2E_SETTLE:-0.4}
# The program reads every key as an event of its own, with the server's
# time: keys typed 60 ms apart are recorded and played as typed.
E2E_KEY_DELAY=${E2E_KEY_DELAY:-60}
E2E_QUIET=${E2E_QUIET:-1.5}
# The idle tick comes every 500 ms; on a busy machine a wait for one tick
# allows more than twice that.
E2E_IDLE_TICK=${E2E_IDLE_TICK:-1.2}
E2E_SETUP=Num_Lock

declare -gA E2E_PID=()
TARGET_LOG=
STATE_LOG=

harness_note() { printf '   %s\n' "$*" >&2; }

x_start() {
    XVFB_LOG=$E2E_WORK/xvfb.log xvfb_start --no-repeat || return 1
    E2E_PID[xvfb]=$XVFB_PID
}

# stop NAME: ends a process this stage started, by its id.
stop() {
    local pid=${E2E_PID[$1]:-} i
    unset "E2E_PID[$1]"
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null
    for ((i = 0; i < 50; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

e2e_cleanup() {
    local name
    for name in "${!E2E_PID[@]}"; do
        [ "$name" = xvfb ] || stop "$name"
    done
    stop xvfb
}

is_running() { [ -n "${E2E_PID[$1]:-}" ] && kill -0 "${E2E_PID[$1]}" 2>/dev/null; }

E2E_SHOTS=0
fail() {
    local shot
    printf 'FAILED: %s\n' "$1" >&2
    if [ -n "$TARGET_LOG" ] && [ -f "$TARGET_LOG" ]; then
        harness_note "probe log ($TARGET_LOG), last lines:"
        tail -n 12 "$TARGET_LOG" | sed 's/^/     /' >&2
    fi
    if [ -n "${DISPLAY:-}" ]; then
        E2E_SHOTS=$((E2E_SHOTS + 1))
        shot=$ARTIFACTS/${E2E_NAME:-stage}-$E2E_SHOTS.png
        import -window root "$shot" 2>/dev/null && harness_note "screenshot: $shot"
    fi
    return 1
}

# A scenario starts with a fresh program and probe window. A copy that does
# not end when asked fails the scenario and is ended by its id, so that the
# next one starts alone on the display.
e2e_begin() {
    local name=$1
    E2E_NAME=$name
    E2E_SETUP=Num_Lock
    # A settings folder of the scenario's own: no worksheet remembered by an
    # earlier one comes back at its start.
    E2E_CONFIG=$E2E_WORK/config/$name
    rm -rf "$E2E_CONFIG"
    mkdir -p "$E2E_CONFIG"
    E2E_TYPED=$ARTIFACTS/$name.typed
    : >"$E2E_TYPED"
    start_loopdeck && start_probe "$ARTIFACTS/$name.probe.log"
}

e2e_end() {
    local ended=0
    if is_running loopdeck; then
        close_loopdeck || ended=1
    fi
    stop loopdeck
    stop probe
    stop gtk
    set_layout us
    return $ended
}

# --- the program's window ----------------------------------------------------

# The program's window: found by its caption once, then kept by its id, for
# the caption changes (a pick's prompt, a wait for every key up).
loopdeck_window() {
    if [ -n "${E2E_WINDOW:-}" ] && xdotool getwindowname "$E2E_WINDOW" >/dev/null 2>&1; then
        echo "$E2E_WINDOW"
        return
    fi
    xdotool search --onlyvisible --name '^Loopdeck$' 2>/dev/null | head -n 1
}
has_button_places() { grep -q '^button ok ' "$STATE_LOG" 2>/dev/null; }

# launch_loopdeck [ARG...]: the program, without waiting for its window.
launch_loopdeck() {
    STATE_LOG=$ARTIFACTS/${E2E_NAME:-stage}.state.log
    : >"$STATE_LOG"
    E2E_QUESTIONS=0
    [ -n "${E2E_CONFIG:-}" ] || E2E_CONFIG=$E2E_WORK/config/stage
    mkdir -p "$E2E_CONFIG"
    XDG_CONFIG_HOME=$E2E_CONFIG LOOPDECK_TEST_LOG=$STATE_LOG "$E2E_PROGRAM" "$@" \
        >>"$ARTIFACTS/${E2E_NAME:-stage}.program.log" 2>&1 &
    E2E_PID[loopdeck]=$!
    E2E_WINDOW=
}

start_loopdeck() {
    launch_loopdeck "$@"
    wait_for "the window of loopdeck shows" 30 eval '[ -n "$(loopdeck_window)" ]' &&
        E2E_WINDOW=$(loopdeck_window) &&
        wait_for "the window says where its buttons are" 10 has_button_places
}

loopdeck_gone() { ! is_running loopdeck; }

# The question about unsaved changes: each showing writes "question" to the
# state log; await_question waits for one more than were answered so far.
questions_shown() { grep -c '^question$' "$STATE_LOG" 2>/dev/null; }
new_question() { [ "$(questions_shown)" -gt "$E2E_QUESTIONS" ]; }
await_question() {
    wait_for "$1" 10 new_question || return 1
    E2E_QUESTIONS=$(questions_shown)
    sleep 0.2 # the box takes clicks once it is mapped
}
loopdeck_gone_or_asks() { loopdeck_gone || new_question; }

# Ends the program as OK does, and waits for it; unsaved macros are not
# saved (Don't Save), as before the program asked.
close_loopdeck() {
    is_running loopdeck || return 0
    click_button ok
    wait_for "loopdeck ends or asks when OK is clicked" 15 loopdeck_gone_or_asks
    if ! loopdeck_gone && new_question; then
        await_question "the question about unsaved changes" && click_button questionDontSave
    fi
    if wait_for "loopdeck ends when OK is clicked" 15 loopdeck_gone; then
        wait "${E2E_PID[loopdeck]}" 2>/dev/null
        unset "E2E_PID[loopdeck]"
        return 0
    fi
    stop loopdeck
    return 1
}

# ended_with STATUS STEP: the program ends within 15 s with STATUS ("nonzero"
# for any other than 0).
ended_with() {
    local want=$1 step=$2 status
    wait_for "$step" 15 loopdeck_gone || return 1
    wait "${E2E_PID[loopdeck]}"
    status=$?
    unset "E2E_PID[loopdeck]"
    if [ "$want" = nonzero ] && [ "$status" -ne 0 ]; then
        return 0
    fi
    [ "$status" = "$want" ] || fail "$step: with status $want (got $status)"
}

restart_loopdeck() { close_loopdeck && start_loopdeck && focus_probe; }

signal_loopdeck() { kill -"$1" "${E2E_PID[loopdeck]}"; }

# second_start STEP [WORKSHEET]: another copy, which hands over to this one
# and ends with status 0.
second_start() {
    local step=$1
    shift
    XDG_CONFIG_HOME=$E2E_CONFIG timeout 30 "$E2E_PROGRAM" "$@" >>"$ARTIFACTS/$E2E_NAME.program.log" 2>&1 ||
        fail "a second start ($step) hands over and ends with status 0"
}
# The copies on this scenario's display: the other lane runs the same program
# on a display of its own.
copies_running() {
    local pid n=0
    for pid in $(pgrep -f "^$E2E_PROGRAM( |\$)"); do
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "DISPLAY=$DISPLAY" && n=$((n + 1))
    done
    echo "$n"
}
# No window manager iconifies a window on the test display.
minimize_loopdeck() { return 1; }
# Its first line; settings follow on later lines.
remembered_worksheet() { head -n 1 "$E2E_CONFIG/loopdeck/last-worksheet"; }
recovery_worksheet() { echo "$E2E_CONFIG/loopdeck/recovery.ws"; }
kill_loopdeck() { signal_loopdeck KILL; ended_with nonzero "$1"; }

settings() {
    local last
    last=$(grep '^settings ' "$STATE_LOG" | tail -n 1 | cut -d' ' -f2)
    echo "${last:-1}"
}
settings_enabled() { settings; }
# The window enables and disables every setting at once.
settings_all_enabled() { [ "$(settings)" = 1 ]; }
hotkeys_shown() { grep '^hotkeys ' "$STATE_LOG" | tail -n 1 | cut -d' ' -f2-; }
worksheet_line() { grep '^worksheet ' "$STATE_LOG" | tail -n 1 | cut -d' ' -f2-; }
# In front: above the probe. The windows of the display's root, top first.
in_front() {
    local window probe
    window=$(printf '0x%x' "$(loopdeck_window)") probe=$(printf '0x%x' "$(window_named "^$PROBE_TITLE\$")")
    xwininfo -root -children | awk -v w="$window" -v p="$probe" '
        $1 == w { print 1; exit } $1 == p { print 0; exit }'
}

# button_rect NAME: "LEFT TOP RIGHT BOTTOM" of the button on the screen.
button_rect() {
    awk -v name="$1" '$1 == "button" && $2 == name { r = $3 " " $4 " " $3 + $5 " " $4 + $6 }
        END { if (r == "") exit 1; print r }' "$STATE_LOG"
}
bring_loopdeck_front() { xdotool windowraise "$(loopdeck_window)"; }

# Esc in the window ends the program as the close button does; without a
# window manager there is no close button to click.
close_window() { focus_loopdeck && key Escape; }

declare -gA E2E_ANSWER=([Save]=questionSave ["Don't Save"]=questionDontSave [Cancel]=questionCancel
                        [Restore]=questionRestore [Discard]=questionDiscard)
answer_question() { click_button "${E2E_ANSWER[$1]}"; }
# A click gives the program's window the X focus: what a macro plays then
# goes there, not to the probe.
E2E_CLICK_TAKES_KEYBOARD=1

# button_center NAME: "X Y" of the button on the screen.
button_center() {
    awk -v name="$1" '$1 == "button" && $2 == name { x = $3 + int($5 / 2); y = $4 + int($6 / 2) }
        END { if (x == "") exit 1; print x, y }' "$STATE_LOG"
}

click_button() {
    local x y
    read -r x y < <(button_center "$1") || return 1
    xdotool mousemove "$x" "$y" sleep 0.1 click 1
}

window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
caption() { xdotool getwindowname "$(loopdeck_window)" 2>/dev/null || echo none; }

focus_window() {
    local id=$1
    [ -n "$id" ] || return 1
    xdotool windowfocus --sync "$id" 2>/dev/null
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$id" ]
}

focus_target() { focus_probe; }
focus_probe() { wait_for "the probe gets the focus" 10 focus_window "$(window_named "^$PROBE_TITLE\$")"; }
focus_loopdeck() { wait_for "loopdeck's window gets the focus" 10 focus_window "$(loopdeck_window)"; }

# --- the probe ---------------------------------------------------------------

start_probe() {
    TARGET_LOG=$1
    : >"$TARGET_LOG"
    "$E2E_PROBE" window "$TARGET_LOG" $PROBE_X $PROBE_Y $PROBE_W $PROBE_H &
    E2E_PID[probe]=$!
    wait_for "the probe window shows" 15 eval '[ -n "$(window_named "^$PROBE_TITLE\$")" ]' &&
        focus_probe
}

keys_down() { "$E2E_PROBE" down; }
tap_by_place() { "$E2E_PROBE" tap "$@"; }
expect_all_up() { wait_output "$1" 5 none keys_down; }

# --- typing and what arrives ---------------------------------------------------

key() { xdotool key "$1"; }

# The range closes once the probe has logged the release of every key of COMBO
# (or after 3 s): what arrives later is playback's.
end_typing() {
    local combo=$1 name names=() deadline=$((SECONDS + 3))
    local -A keysym=([ctrl]=Control_L [shift]=Shift_L [alt]=Alt_L)
    local IFS=+
    for name in $combo; do
        names+=("${keysym[$name]:-$name}")
    done
    unset IFS
    for name in "${names[@]}"; do
        while ! tail -n +"$E2E_TYPING_FROM" "$TARGET_LOG" | grep -q " KeyRelease $name "; do
            [ "$SECONDS" -lt "$deadline" ] || break 2
            sleep 0.05
        done
    done
    # The range and the keys typed in it: playback's own presses of other
    # keys in the same range (a macro that plays Shift) stay in the log.
    echo "$E2E_TYPING_FROM $(mark) ${names[*]}" >>"$E2E_TYPED"
}

begin_definition() {
    key "$E2E_SETUP"
    wait_output "the setup key starts a definition (settings disabled)" 5 0 settings || return 1
    press_trigger "$1" 0.15
    sleep "$E2E_SETTLE"
}

# X delivers only the keys that xdotool types.
definition_undisturbed() { return 0; }

end_definition() { wait_output "$1 (settings enabled again)" 5 1 settings; }

# --- Save and Load through the file dialogs ------------------------------------

no_file_dialog() { [ -z "$(window_named "^$1\$")" ]; }

# file_dialog TITLE FILE: types FILE into the dialog titled TITLE ("Save" or
# "Load"), whose file name field has the focus, and accepts it. A completion
# list may take a Return for itself; a Return too many would reach the
# window's focused button once the dialog has gone, so one more comes only
# when the dialog has stayed a good while.
file_dialog() { file_dialog_fill "$1" "$2" && file_dialog_accept; }

# file_dialog_fill TITLE FILE: FILE typed into the name field, not accepted.
file_dialog_fill() {
    local title=$1 file=$2
    wait_for "the $title dialog appears" 15 eval '[ -n "$(window_named "^$title\$")" ]' || return 1
    E2E_FILE_DIALOG=$title E2E_FILE_NAME=$file
    wait_for "the $title dialog gets the focus" 10 focus_window "$(window_named "^$title\$")" || return 1
    xdotool key ctrl+a
    xdotool type --delay 30 "$file"
}

# The focus is given again first: a window disabling its focused button (the
# settings, when a definition starts) takes the X focus back to itself. When
# Return does not do, the dialog's accepting button is clicked: it sits in
# the bottom right corner.
file_dialog_accept() {
    local title=$E2E_FILE_DIALOG i dialog x y width height
    for ((i = 0; i < 3; i++)); do
        dialog=$(window_named "^$title\$")
        if [ "$i" -lt 2 ]; then
            [ -z "$dialog" ] || focus_window "$dialog"
            xdotool key Return
        elif [ -n "$dialog" ]; then
            eval "$(xdotool getwindowgeometry --shell "$dialog" | grep -v '^WINDOW=' | tr 'A-Z' 'a-z')"
            xdotool mousemove $((x + width - 52)) $((y + height - 54)) sleep 0.1 click 1
        fi
        if until_gone 3 "$title"; then
            settle_after_typing "$E2E_FILE_NAME"
            return 0
        fi
    done
    fail "the $title dialog takes $E2E_FILE_NAME"
}

# settle_after_typing TEXT: waits until the idle tick has read away the keys
# typed for TEXT (with Ctrl, A and Return). A tick reads at most five codes of
# the keys pressed since the last, as many as a trigger holds, and leaves the
# others' "pressed since" for the next: a setup key or trigger that came
# before they are all read would join them in a combination. While keys come
# and go the tick runs at its busy pace (50 ms), so a long name costs a few
# busy ticks more, and then one slow tick (E2E_IDLE_TICK) covers the rest.
settle_after_typing() {
    local keys
    keys=$(printf '%s' "$1" | fold -w1 | sort -u | wc -l)
    sleep "$(awk -v k=$((keys + 3)) -v t="$E2E_IDLE_TICK" 'BEGIN { print (int(k / 5) + 1) * 0.1 + t }')"
}

until_gone() {
    local tenths=$(($1 * 10)) i
    for ((i = 0; i < tenths; i++)); do
        no_file_dialog "$2" && return 0
        sleep 0.1
    done
    return 1
}

save_as() {
    rm -f "$1" # no overwrite question
    focus_loopdeck && click_button saveAs &&
        file_dialog Save "$1" &&
        wait_for "Save writes $1" 15 test -s "$1" &&
        focus_probe
}

load_from() {
    focus_loopdeck && click_button load &&
        file_dialog Load "$1" &&
        focus_probe
}

# The file dialog that shows, Save or Load.
E2E_FILE_DIALOG=
file_dialog_shown() {
    local title
    for title in Save Load; do
        [ -n "$(window_named "^$title\$")" ] && E2E_FILE_DIALOG=$title && return 0
    done
    return 1
}
await_file_dialog() { wait_for "a file dialog appears" 15 file_dialog_shown && file_dialog_shown; }
file_dialog_take() { file_dialog "$E2E_FILE_DIALOG" "$1"; }
# The typed name is read away before a setup key may come.
file_dialog_fill_in() { file_dialog_fill "$E2E_FILE_DIALOG" "$1" && settle_after_typing "$1"; }

# Load while a macro plays: the macro goes on typing into whatever has the
# focus, the file dialog too, so the file comes the way a file manager sends
# it: a second start hands it to this copy, which loads it as Load does.
load_while_playing() { second_start "Load while a macro plays" "$1"; }

# A box of the program's other than its window (an error, a question).
program_box() {
    xdotool search --onlyvisible --name '^Loopdeck$' 2>/dev/null | grep -vx "$(loopdeck_window)" | head -n 1
}
window_answers() { [ -z "$(program_box)" ]; }

# dismiss_box STEP: waits for the program's box and presses its OK.
dismiss_box() {
    wait_for "$1" 15 eval '[ -n "$(program_box)" ]' &&
        wait_for "the box gets the focus" 10 focus_window "$(program_box)" &&
        key Return &&
        wait_for "the box goes" 10 eval '[ -z "$(program_box)" ]'
}

worksheet_lines() { tr -d '\r' <"$1"; }

# What the probe logs for letters typed, a click, a press or a release. The
# probe names a key by its unshifted keysym; the modifiers of xdotool's
# combinations are their left keys.
declare -gA E2E_KEYSYM=([ctrl]=Control_L [shift]=Shift_L [alt]=Alt_L)
keysym() { echo "${E2E_KEYSYM[$1]:-$1}"; }
# key_code NAME: the X key code of the key that types NAME unshifted.
key_code() {
    xmodmap -pke | awk -v sym="$(keysym "$1")" '$4 == sym { print $2; exit }'
}
button_pressed() { printf 'ButtonPress 1 %d %d\n' "$1" "$2"; }
button_released() { printf 'ButtonRelease 1 %d %d\n' "$1" "$2"; }
typed() {
    local letters=$1 i
    for ((i = 0; i < ${#letters}; i++)); do
        printf 'KeyPress %s\nKeyRelease %s\n' "${letters:i:1}" "${letters:i:1}"
    done
}
clicked() { printf 'ButtonPress 1 %d %d\nButtonRelease 1 %d %d\n' "$1" "$2" "$1" "$2"; }
# wheel_played X Y DIRECTION...: the wheel's notches at (X, Y), up or down,
# as X11 gives them: a press and a release of button 4 (up) or 5 (down).
wheel_played() {
    local x=$1 y=$2 direction button
    shift 2
    for direction in "$@"; do
        button=5
        [ "$direction" = up ] && button=4
        printf 'ButtonPress %d %d %d\nButtonRelease %d %d %d\n' "$button" "$x" "$y" "$button" "$x" "$y"
    done
}

# --- keyboard layouts ------------------------------------------------------------

# set_layout LAYOUT: the display's layout, as a desktop's layout switch sets
# it; e2e_end goes back to US. setxkbmap drops the modifier map's changes:
# Scroll Lock goes back on mod3 when it was there. The program builds its key
# table again once the keymap's notifications have been quiet a moment.
E2E_LAYOUT=us
set_layout() {
    local scroll_on_mod3=
    [ "$1" = "$E2E_LAYOUT" ] && return 0
    xmodmap -pm | grep -q '^mod3 .*Scroll_Lock' && scroll_on_mod3=1
    setxkbmap "$1" || { fail "setxkbmap $1"; return 1; }
    E2E_LAYOUT=$1
    [ -z "$scroll_on_mod3" ] || xmodmap -e 'add mod3 = Scroll_Lock'
    sleep 0.5
}
pressed() { printf 'KeyPress %s\n' "$(keysym "$1")"; }
released() { printf 'KeyRelease %s\n' "$(keysym "$1")"; }

# --- the list of macros ---------------------------------------------------------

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

select_row() { click_row "$1"; }
rename_selected() { click_button rename && list_dialog Rename "$1"; }
set_repeat_selected() { click_button properties && list_dialog "Macro properties" "$1"; }
delete_selected() {
    click_button delete &&
        wait_for "Delete asks first" 15 eval '[ -n "$(program_box)" ]' &&
        wait_for "the question gets the focus" 10 focus_window "$(program_box)" &&
        key Return
}
# Play once minimizes the window for the pause. Without a window manager
# nothing takes it away or gives the focus back to the probe, so the test
# does that itself; nor can the window take the focus back after the cycle,
# so its return shows only in the status line.
play_once_selected() { click_button playOnce && focus_probe; }
back_after_play_once() { return 0; }

