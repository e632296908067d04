# Steps of the end-to-end tests of loopdeck.exe under Wine, on top of
# tests/wine/harness.sh (source that first). A user's input is typed by
# xdotool into the target window, which has the X focus, so the program sees
# it through GetAsyncKeyState exactly as on a desktop; what the program plays
# back lands in the same window, whose log is the test's evidence.
#
#   e2e_init NAME              harness_init NAME, plus no key autorepeat (a
#                              held trigger would otherwise flood the log)
#   e2e_begin NAME             a fresh Loopdeck and a fresh target window whose
#                              log is ARTIFACTS/NAME.target.log; fails when a
#                              loopdeck.exe still runs from before
#   e2e_end                    asks Loopdeck to end (OK) and fails when it does
#                              not; then ends whatever the scenario started and
#                              is still running, by its process id
#   restart_loopdeck           OK, wait for the process to end, start it again
#   begin_definition TRIGGER   the setup key, then the trigger (an xdotool key
#                              combination); waits for Defining by the Save
#                              button, which is greyed out until Idle
#   end_definition WHY         waits for Idle again (Save enabled)
#   define_macro TRIGGER ACTION...
#                              begin_definition, the actions (see act), the
#                              setup key, end_definition
#   press_trigger COMBO [SECONDS]
#                              presses an xdotool key combination, holds it for
#                              SECONDS (0.75 unless told) and lets it go
#   begin_typing, end_typing COMBO
#                              around keys of COMBO that the test itself types
#                              while the target logs: those log lines are the
#                              user's, not playback's (see played_since)
#   act WORDS                  one action: "keys a b", "click X Y", "down KEY",
#                              "up KEY", "drag X Y X Y X Y...", "pause SECONDS"
#   mark                       prints how many lines the target log holds now
#   played_since MARK          the events logged after MARK, without times,
#                              and without the keys of TRIGGER_KEYS that the test
#                              typed itself (those of end_typing's combo, from
#                              begin_typing to end_typing): a
#                              trigger key that playback sends is a fault (the
#                              recording took the trigger in) and shows
#   wait_cycles STEP MARK N EXPECTED
#                              waits until EXPECTED (lines as played_since
#                              prints them) has arrived N times in a row
#   check_cycles STEP MARK EXPECTED
#                              everything since MARK is EXPECTED again and
#                              again (a last cycle may be cut short), then
#                              perhaps the releases of a stop
#   hold_to_stop STEP TRIGGER [FIRST]
#                              holds the trigger down until the log is quiet,
#                              then lets go (the idle tick stops playback when
#                              it sees every trigger key down); with FIRST (the
#                              leading keys of TRIGGER, "ctrl+shift"), those go
#                              down first and are held past an idle tick before
#                              the rest, as people press modifiers
#   expect_quiet STEP MARK SECONDS
#                              nothing arrives for SECONDS but the trigger keys
#                              that the test typed
#   expect_all_up STEP         no key or button is down
#   logged_since MARK PATTERN  the target logged a line matching PATTERN after
#                              MARK (reads the log afresh: fit to poll)
#   save_as FILE, load_from FILE
#                              Save or Load through the file dialogs, then the
#                              focus goes back to the target window
#   typed LETTERS, clicked X Y, pressed CODE, released CODE
#                              the lines that the target logs for them
#
# The target window spans (300, 100) to (700, 400) on the 1024 x 768 screen and
# the dialog sits at the top left, clear of it; CLICK_X, CLICK_Y and PARK_X,
# PARK_Y are two points inside the target.

E2E_PROBE=$WIN64_BUILD/tests/wine/e2e/loopdeck-probe.exe
CLICK_X=350 CLICK_Y=150
PARK_X=620 PARK_Y=340
TARGET_TITLE="Loopdeck test target"

# Shift and Ctrl (16, 17 and their left variants 160, 162) and F1 to F4 (112 to
# 115): the keys of the triggers used here, which also reach the target when
# they are typed.
TRIGGER_KEYS="16 17 160 162 112 113 114 115"
# The target log's line ranges in which the test typed trigger keys itself,
# with the codes it typed ("FIRST LAST CODE..."); e2e_begin gives each
# scenario its own.
E2E_TYPED=${E2E_TYPED:-/dev/null}

# Letting the record tick (10 ms, behind a key-state cache of up to 50 ms in
# Wine) take the trigger before the first recorded key comes: the switch from
# Defining to Recording shows nowhere outside the program.
E2E_SETTLE=${E2E_SETTLE:-0.4}
# Spacing of typed keys, and how long the log must stay still before a held
# trigger is let go: longer than any pause inside the macros played here.
E2E_KEY_DELAY=${E2E_KEY_DELAY:-120}
E2E_QUIET=${E2E_QUIET:-1.5}

probe() { wine_exec "$E2E_PROBE" "$@"; }

e2e_init() {
    harness_init "$1" || return 1
    xset r off
}

e2e_begin() {
    local name=$1
    E2E_SETUP=Num_Lock
    E2E_TYPED=$ARTIFACTS/$name.typed
    : >"$E2E_TYPED"
    wait_output "no loopdeck.exe runs before the scenario starts" 10 0 driver processes || return 1
    start_loopdeck || return 1
    start_target "$ARTIFACTS/$name.target.log" && refocus_target
}

# Wine hands X key events to its own foreground window, whichever X window
# has the X focus. A window that appears (the dialog, a file dialog) becomes
# the foreground, and without a window manager nothing gives it back to the
# target when that window goes: Wine activates a window on the manager's
# take-focus message, not on a bare X focus change. So the probe makes the
# target the foreground again, and the X focus goes to it as well.
refocus_target() {
    wait_for "the target window becomes the foreground" 10 probe activate "$TARGET_TITLE" &&
        focus "$TARGET_TITLE" &&
        wait_output "the target window gets the keys" 10 "$TARGET_TITLE" probe foreground
}

# A copy that does not end when asked would be driven by the next scenario:
# it fails this one, and is ended by its process id before the next begins.
e2e_end() {
    local ended=0 name
    for name in "${!HARNESS_PID[@]}"; do
        [ "$name" = loopdeck ] || stop_program "$name"
    done
    if is_running loopdeck; then
        driver click $IDOK
        wait_for "loopdeck.exe ends when OK is clicked" 15 loopdeck_gone || ended=1
        stop_program loopdeck
    fi
    return $ended
}

loopdeck_gone() { ! is_running loopdeck; }

restart_loopdeck() {
    driver click $IDOK
    wait_for "OK ends loopdeck.exe" 15 loopdeck_gone || return 1
    start_loopdeck || return 1
    refocus_target
}

# Wine gives the "pressed since the last query" bit of the key state to the
# left or right Ctrl, Shift or Alt (162) but never to the generic code (17),
# which reads down only while the key is down. The idle tick looks every
# 500 ms, so a quick Ctrl+F1 reaches it as {162, 112} and misses the trigger
# {17, 162, 112} that the 10 ms record tick saw: the combination is held
# until an idle tick has surely seen it down.
press_trigger() {
    begin_typing
    xdotool keydown "$1" sleep "${2:-0.75}" keyup "$1"
    end_typing "$1"
}

begin_typing() { E2E_TYPING_FROM=$(($(mark) + 1)); }

# The window closes once the target has logged the release of every key of
# COMBO (or after 3 s): what arrives later is playback's.
end_typing() {
    local combo=$1 code codes=() deadline=$((SECONDS + 3))
    local -A vk=([ctrl]=17 [shift]=16 [alt]=18 [Num_Lock]=144)
    local -A variants=([ctrl]="17 162" [shift]="16 160" [alt]="18 164")
    for ((code = 1; code <= 12; code++)); do vk[F$code]=$((111 + code)); done
    local IFS=+ key keys=() typed=()
    for key in $combo; do
        keys+=("$key")
        [ -n "${vk[$key]:-}" ] && codes+=("${vk[$key]}")
    done
    unset IFS
    for key in "${keys[@]}"; do
        typed+=(${variants[$key]:-${vk[$key]:-}})
    done
    for code in "${codes[@]}"; do
        while ! tail -n +"$E2E_TYPING_FROM" "$TARGET_LOG" | grep -q " WM_\(SYS\)\?KEYUP $code "; do
            [ "$SECONDS" -lt "$deadline" ] || break 2
            sleep 0.05
        done
    done
    # The range and the codes typed in it: playback's own presses of other
    # keys in the same range stay in the log.
    echo "$E2E_TYPING_FROM $(mark) ${typed[*]}" >>"$E2E_TYPED"
}

settings_enabled() { driver enabled $IDC_SAVE; }

# The setup key's X name (scenario pick_setup_key changes it).
E2E_SETUP=Num_Lock

begin_definition() {
    key "$E2E_SETUP"
    wait_output "the setup key starts a definition (Save greyed out)" 5 0 settings_enabled ||
        return 1
    press_trigger "$1" 0.15
    sleep "$E2E_SETTLE"
}

end_definition() { wait_output "$1 (Save enabled again)" 5 1 settings_enabled; }

define_macro() {
    local trigger=$1
    shift
    begin_definition "$trigger" || return 1
    local action
    for action in "$@"; do
        act $action || return 1
    done
    key "$E2E_SETUP"
    end_definition "the setup key ends the recording of $trigger"
}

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
        # Pauses well above the record tick, so that every stop of the cursor
        # is seen by a sweep of its own.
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

mark() { wc -l <"$TARGET_LOG"; }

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
        $2 ~ /BUTTON/ { print $2, $3, $4, $5; next }
        $2 ~ /KEY/ && !(index(skip, " " $3 " ") && typed(FNR, $3)) { print $2, $3 }' \
        "$E2E_TYPED" "$TARGET_LOG"
}

# How many whole cycles of EXPECTED the events since MARK hold; -1 when they
# are not EXPECTED repeated (a last cycle may be cut short). With "stopped",
# the events may end in releases outside the cycle: a stopped playback lets go
# of what it held down.
cycles_since() {
    played_since "$1" | awk -v want="$2" -v stopped="${3:-}" '
        BEGIN { n = split(want, line, "\n") }
        bad == 0 && $0 != line[NR % n == 0 ? n : NR % n] { bad = NR }
        bad > 0 && !(stopped && $1 ~ /UP$/) { fail = 1 }
        END { print fail ? -1 : int((bad > 0 ? bad - 1 : NR) / n) }'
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
    local step=$1 from=$2 expected=$3
    [ "$(cycles_since "$from" "$expected" stopped)" -ge 1 ] && return 0
    show_events "$from" "$expected"
    fail "$step"
}

show_events() {
    harness_note "expected cycle:"
    printf '%s\n' "$2" | sed 's/^/     /' >&2
    harness_note "played since line $1:"
    played_since "$1" | head -n 40 | sed 's/^/     /' >&2
}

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
    local step=$1 from=$2 seconds=$3
    sleep "$seconds"
    local extra
    extra=$(played_since "$from")
    [ -z "$extra" ] && return 0
    harness_note "arrived after line $from:"
    printf '%s\n' "$extra" | head -n 20 | sed 's/^/     /' >&2
    fail "$step"
}

keys_down() { probe down; }

# logged_since MARK PATTERN: the target has logged a line matching PATTERN (grep)
# after line MARK; reads the log afresh at every call, so it can be polled.
logged_since() { tail -n +$(($1 + 1)) "$TARGET_LOG" | grep -q "$2"; }

expect_all_up() { wait_output "$1" 5 none keys_down; }

no_owned_window() { [ -z "$(driver owned)" ]; }
owned_window() { [ -n "$(driver owned)" ]; }

# accept_file WINPATH: types WINPATH into the open or save dialog and accepts
# it; true once the dialog is gone. A macro that plays while the dialog is up
# may type into the name as it is set, and the dialog then refuses the name
# with a message box: the driver answers that, and the next call tries again.
accept_file() {
    no_owned_window && return 0 # an earlier try was taken
    driver file-dialog "$1" || return 1
    local i
    for ((i = 0; i < 30; i++)); do
        no_owned_window && return 0
        sleep 0.1
    done
    return 1
}
# The dialog reads a control's text for the driver only once its thread is
# back in its message loop: the command has run to its end, and the owner has
# been activated again after the file dialog, so the target can take over.
dialog_answers() { driver text $IDC_SETUP_KEY; }

save_as() {
    rm -f "$1" # no overwrite question
    driver click $IDC_SAVE
    wait_for "the save dialog opens" 15 owned_window &&
        wait_for "the save dialog takes $1 and is gone" 25 accept_file "$(winpath "$1")" &&
        wait_for "Save writes $1" 15 test -s "$1" &&
        wait_for "the dialog answers after Save" 10 dialog_answers &&
        refocus_target
}

load_from() {
    driver click $IDC_LOAD
    wait_for "the open dialog opens" 15 owned_window &&
        wait_for "the open dialog takes $1 and is gone" 25 accept_file "$(winpath "$1")" &&
        wait_for "the dialog answers after Load" 10 dialog_answers &&
        refocus_target
}

# The worksheet's lines with CR LF ends as plain lines.
worksheet_lines() { tr -d '\r' <"$1"; }

typed() {
    local letters=$1 i code
    for ((i = 0; i < ${#letters}; i++)); do
        code=$(printf '%d' "'${letters:i:1}")
        ((code >= 97 && code <= 122)) && code=$((code - 32))
        printf 'WM_KEYDOWN %d\nWM_KEYUP %d\n' "$code" "$code"
    done
}
clicked() { printf 'WM_LBUTTONDOWN 1 %d %d\nWM_LBUTTONUP 1 %d %d\n' "$1" "$2" "$1" "$2"; }
pressed() { printf 'WM_KEYDOWN %d\n' "$1"; }
released() { printf 'WM_KEYUP %d\n' "$1"; }
