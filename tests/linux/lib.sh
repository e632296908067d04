# The helpers of the end-to-end stage of the Linux edition
# (scripts/test.d/80-linux-e2e.sh), sourced after scripts/lib.sh.
#
# A private Xvfb (-noreset, its display picked with -displayfd) without a
# window manager; xdotool is the user. The probe window (loopdeck-x11-probe)
# logs every key and button event that reaches it; the program's window is
# read from its caption and from the log it writes when LOOPDECK_TEST_LOG
# names one (the settings' state, the buttons' places). Keys go to whichever
# window has the X focus, so the tests give it explicitly.
#
#   x_start                    Xvfb up, DISPLAY set, auto-repeat off
#   start_loopdeck [ARG...]    the program, with its window up
#   start_probe LOG            the probe window, focused
#   focus_probe, focus_loopdeck
#   settings                   1 when the settings are enabled (Idle), else 0
#   click_button NAME          a click on pickSetup, pickClean, load, save,
#                              clean or ok
#   wait_for STEP SECONDS CMD..., wait_output STEP SECONDS WANT CMD...
#                              polls CMD with a time limit
#   fail STEP                  names the step, shows the probe's last lines,
#                              keeps a screenshot under ARTIFACTS; returns 1
#   mark, played_since MARK, wait_cycles, check_cycles, hold_to_stop,
#   expect_quiet, expect_all_up, save_as, load_from, typed, clicked
#                              as in the Windows edition's scenarios

PROBE_TITLE="Loopdeck test probe"
# Below the program's window, which Qt centres on the 1024 x 768 screen.
PROBE_X=100 PROBE_Y=430 PROBE_W=820 PROBE_H=320
CLICK_X=400 CLICK_Y=500
PARK_X=850 PARK_Y=700

# The keys of the triggers used here, as the probe names them: typed by the
# test itself they reach the probe too, and are no part of what plays.
TRIGGER_KEYS="Control_L Shift_L F1 F2 F3 F4"
E2E_SETTLE=${E2E_SETTLE:-0.4}
E2E_KEY_DELAY=${E2E_KEY_DELAY:-120}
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
    local fdfile=$E2E_WORK/display i
    : >"$fdfile"
    Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$fdfile" \
        >"$E2E_WORK/xvfb.log" 2>&1 &
    E2E_PID[xvfb]=$!
    for ((i = 0; i < 300; i++)); do
        [ -s "$fdfile" ] && break
        kill -0 "${E2E_PID[xvfb]}" 2>/dev/null || return 1
        sleep 0.1
    done
    export DISPLAY=:$(tr -dc 0-9 <"$fdfile")
    for ((i = 0; i < 100; i++)); do
        if xdpyinfo >/dev/null 2>&1; then
            xset r off
            return 0
        fi
        sleep 0.1
    done
    return 1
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

wait_for() {
    local step=$1 seconds=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    while :; do
        "$@" >/dev/null 2>&1 && return 0
        [ "$SECONDS" -ge "$deadline" ] && break
        sleep 0.1
    done
    fail "$step (waited $seconds s)"
}

wait_output() {
    local step=$1 seconds=$2 want=$3
    shift 3
    local deadline=$((SECONDS + seconds)) got=
    while :; do
        got=$("$@" 2>/dev/null) && [ "$got" = "$want" ] && return 0
        [ "$SECONDS" -ge "$deadline" ] && break
        sleep 0.1
    done
    fail "$step (wanted \"$want\", got \"$got\")"
}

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

# --- the program's window ----------------------------------------------------

loopdeck_window() { xdotool search --onlyvisible --name '^Loopdeck$' 2>/dev/null | head -n 1; }
has_button_places() { grep -q '^button ok ' "$STATE_LOG" 2>/dev/null; }

start_loopdeck() {
    STATE_LOG=$ARTIFACTS/${E2E_NAME:-stage}.state.log
    : >"$STATE_LOG"
    LOOPDECK_TEST_LOG=$STATE_LOG "$E2E_PROGRAM" "$@" >>"$ARTIFACTS/${E2E_NAME:-stage}.program.log" 2>&1 &
    E2E_PID[loopdeck]=$!
    wait_for "the window of loopdeck shows" 30 eval '[ -n "$(loopdeck_window)" ]' &&
        wait_for "the window says where its buttons are" 10 has_button_places
}

loopdeck_gone() { ! is_running loopdeck; }

# Ends the program as OK does, and waits for it.
close_loopdeck() {
    is_running loopdeck || return 0
    click_button ok
    if wait_for "loopdeck ends when OK is clicked" 15 loopdeck_gone; then
        wait "${E2E_PID[loopdeck]}" 2>/dev/null
        unset "E2E_PID[loopdeck]"
        return 0
    fi
    stop loopdeck
    return 1
}

restart_loopdeck() { close_loopdeck && start_loopdeck && focus_probe; }

settings() {
    local last
    last=$(grep '^settings ' "$STATE_LOG" | tail -n 1 | cut -d' ' -f2)
    echo "${last:-1}"
}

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
expect_all_up() { wait_output "$1" 5 none keys_down; }

# --- typing and what arrives ---------------------------------------------------

key() { xdotool key "$1"; }

mark() { wc -l <"$TARGET_LOG"; }

begin_typing() { E2E_TYPING_FROM=$(($(mark) + 1)); }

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

# The idle tick looks every 500 ms: a trigger is held past one so that it is
# surely seen whole, whatever the latch makes of a quick tap.
press_trigger() {
    begin_typing
    xdotool keydown "$1" sleep "${2:-0.75}" keyup "$1"
    end_typing "$1"
}

begin_definition() {
    key "$E2E_SETUP"
    wait_output "the setup key starts a definition (settings disabled)" 5 0 settings || return 1
    press_trigger "$1" 0.15
    sleep "$E2E_SETTLE"
}

end_definition() { wait_output "$1 (settings enabled again)" 5 1 settings; }

act() {
    local what=$1
    shift
    case $what in
    keys) xdotool key --delay "$E2E_KEY_DELAY" "$@" ;;
    click) xdotool mousemove "$1" "$2" sleep 0.1 click 1 ;;
    down) xdotool keydown "$1" ;;
    up) xdotool keyup "$1" ;;
    pause) sleep "$1" ;;
    drag)
        xdotool mousemove "$1" "$2" sleep 0.15 mousedown 1
        shift 2
        while [ $# -ge 2 ]; do
            xdotool sleep 0.15 mousemove "$1" "$2"
            shift 2
        done
        xdotool sleep 0.15 mouseup 1
        ;;
    *) fail "unknown action $what" ;;
    esac
}

define_macro() {
    local trigger=$1 action
    shift
    begin_definition "$trigger" || return 1
    for action in "$@"; do
        act $action || return 1
    done
    key "$E2E_SETUP"
    end_definition "the setup key ends the recording of $trigger"
}

# The events logged after MARK, without times or key codes, and without the
# trigger keys that the test typed itself.
played_since() {
    awk -v from="$1" -v skip=" $TRIGGER_KEYS " '
        function typed(line, key, i) {
            for (i = 1; i <= n; i++)
                if (line >= first[i] && line <= last[i] && index(keys[i], " " key " ")) return 1
            return 0
        }
        FILENAME != ARGV[2] {
            n++; first[n] = $1; last[n] = $2; keys[n] = " "
            for (i = 3; i <= NF; i++) keys[n] = keys[n] $i " "
            next
        }
        FNR <= from { next }
        $2 ~ /Button/ { print $2, $3, $4, $5; next }
        $2 ~ /Key/ && !(index(skip, " " $3 " ") && typed(FNR, $3)) { print $2, $3 }' \
        "$E2E_TYPED" "$TARGET_LOG"
}

cycles_since() {
    played_since "$1" | awk -v want="$2" -v stopped="${3:-}" '
        BEGIN { n = split(want, line, "\n") }
        bad == 0 && $0 != line[NR % n == 0 ? n : NR % n] { bad = NR }
        bad > 0 && !(stopped && $1 ~ /Release$/) { fail = 1 }
        END { print fail ? -1 : int((bad > 0 ? bad - 1 : NR) / n) }'
}

show_events() {
    harness_note "expected cycle:"
    printf '%s\n' "$2" | sed 's/^/     /' >&2
    harness_note "played since line $1:"
    played_since "$1" | head -n 40 | sed 's/^/     /' >&2
}

wait_cycles() {
    local step=$1 from=$2 count=$3 expected=$4
    local deadline=$((SECONDS + 10 + 3 * count)) got
    while :; do
        got=$(cycles_since "$from" "$expected")
        [ "$got" -ge "$count" ] && return 0
        [ "$got" -lt 0 ] && break
        [ "$SECONDS" -ge "$deadline" ] && break
        sleep 0.1
    done
    show_events "$from" "$expected"
    fail "$step (wanted $count cycles, got $got)"
}

check_cycles() {
    [ "$(cycles_since "$2" "$3" stopped)" -ge 1 ] && return 0
    show_events "$2" "$3"
    fail "$1"
}

# Holds the trigger until the log is quiet, then lets go; with FIRST (the
# leading keys, "ctrl+shift") those go down first and are held past an idle
# tick before the rest.
hold_to_stop() {
    local step=$1 trigger=$2 first=${3:-}
    local deadline=$((SECONDS + 10)) lines last changed
    begin_typing
    if [ -n "$first" ]; then
        xdotool keydown "$first" sleep 1.2 keydown "${trigger#"$first"+}"
        deadline=$((deadline + 2))
    else
        xdotool keydown "$trigger"
    fi
    last=$(mark)
    changed=$EPOCHREALTIME
    while :; do
        lines=$(mark)
        if [ "$lines" != "$last" ]; then
            last=$lines
            changed=$EPOCHREALTIME
        elif awk -v a="$changed" -v b="$EPOCHREALTIME" -v q="$E2E_QUIET" 'BEGIN { exit !(b - a >= q) }'; then
            break
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            xdotool keyup "$trigger"
            end_typing "$trigger"
            fail "$step: playback goes on while $trigger is held"
            return 1
        fi
        sleep 0.1
    done
    xdotool keyup "$trigger"
    end_typing "$trigger"
}

expect_quiet() {
    local step=$1 from=$2 extra
    sleep "$3"
    extra=$(played_since "$from")
    [ -z "$extra" ] && return 0
    harness_note "arrived after line $from:"
    printf '%s\n' "$extra" | head -n 20 | sed 's/^/     /' >&2
    fail "$step"
}

logged_since() { tail -n +$(($1 + 1)) "$TARGET_LOG" | grep -q "$2"; }

# --- Save and Load through the file dialogs ------------------------------------

no_file_dialog() { [ -z "$(window_named "^$1\$")" ]; }

# file_dialog TITLE FILE: types FILE into the dialog titled TITLE ("Save" or
# "Load"), whose file name field has the focus, and accepts it. A completion
# list may take a Return for itself; a Return too many would reach the
# window's focused button once the dialog has gone, so one more comes only
# when the dialog has stayed a good while.
file_dialog() {
    local title=$1 file=$2 dialog i
    wait_for "the $title dialog appears" 15 eval '[ -n "$(window_named "^$title\$")" ]' || return 1
    dialog=$(window_named "^$title\$")
    wait_for "the $title dialog gets the focus" 10 focus_window "$dialog" || return 1
    xdotool key ctrl+a
    xdotool type --delay 30 "$file"
    for ((i = 0; i < 3; i++)); do
        xdotool key Return
        if until_gone 3 "$title"; then
            settle_after_typing "$file"
            return 0
        fi
    done
    fail "the $title dialog takes $file"
}

# settle_after_typing TEXT: waits until the idle tick (every 500 ms) has read
# away the keys typed for TEXT (with Ctrl, A and Return). A tick reads at most
# five codes of the keys pressed since the last, as many as a trigger holds,
# and leaves the others' "pressed since" for the next: a setup key or trigger
# that came before they are all read would join them in a combination.
settle_after_typing() {
    local keys
    keys=$(printf '%s' "$1" | fold -w1 | sort -u | wc -l)
    sleep "$(awk -v k=$((keys + 3)) -v t="$E2E_IDLE_TICK" 'BEGIN { print (int(k / 5) + 2) * t }')"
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
    focus_loopdeck && click_button save &&
        file_dialog Save "$1" &&
        wait_for "Save writes $1" 15 test -s "$1" &&
        focus_probe
}

load_from() {
    focus_loopdeck && click_button load &&
        file_dialog Load "$1" &&
        focus_probe
}

worksheet_lines() { tr -d '\r' <"$1"; }

# What the probe logs for letters typed, a click, a press or a release (X key
# names as the probe prints them).
typed() {
    local letters=$1 i
    for ((i = 0; i < ${#letters}; i++)); do
        printf 'KeyPress %s\nKeyRelease %s\n' "${letters:i:1}" "${letters:i:1}"
    done
}
clicked() { printf 'ButtonPress 1 %d %d\nButtonRelease 1 %d %d\n' "$1" "$2" "$1" "$2"; }
pressed() { printf 'KeyPress %s\n' "$1"; }
