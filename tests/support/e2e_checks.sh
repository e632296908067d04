# Checks shared by the end-to-end scenarios of both editions
# (tests/e2e/scenarios.sh; Windows under Wine,
# tests/wine/e2e/lib.sh; Linux on Xvfb, tests/linux/lib.sh), sourced by the
# harness of each. A target window logs what reaches it, one event a line
# ("TIME WM_KEYDOWN 65 ..." under Wine, "TIME KeyPress a 38" on X): that log
# is the evidence of what was played. The harness sourcing this defines
# TARGET_LOG, E2E_TYPED (the line ranges in which the test typed, with the
# keys it typed: "FIRST LAST KEY..."), TRIGGER_KEYS, E2E_QUIET, and the steps
# fail, harness_note and end_typing, whose key names are its own, and for a
# definition key, E2E_SETUP, E2E_KEY_DELAY, begin_definition, end_definition
# expect_all_up and definition_undisturbed MARK (true when no key that the
# test did not type came during a definition; else it brings the program back
# to Idle and is false).
#
#   wait_for STEP SECONDS CMD..., wait_output STEP SECONDS WANT CMD...
#                              polls CMD with a time limit
#   mark                       prints how many lines the target log holds now
#   begin_typing               opens a range of lines that the test types
#                              itself; end_typing COMBO closes it
#   press_trigger COMBO [SECONDS]
#                              presses an xdotool key combination, holds it for
#                              SECONDS (0.75 unless told) and lets it go
#   played_since MARK          the events logged after MARK, without times,
#                              and without the keys of TRIGGER_KEYS that the
#                              test typed itself: a trigger key that playback
#                              sends is a fault (the recording took the
#                              trigger in) and shows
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
#   logged_since MARK PATTERN  the target logged a line matching PATTERN after
#                              MARK (reads the log afresh: fit to poll)
#   starts_promptly TRIGGER RELEASE FIRST WHAT
#                              taps TRIGGER as people do and checks, by the
#                              target's own clock, that FIRST (a line as
#                              played_since prints it) arrives soon after
#                              RELEASE (the log line of the trigger's last key
#                              coming up); leaves the macro playing
#   act WORDS                  one action: "keys a b", "click X Y", "down KEY",
#                              "up KEY", "drag X Y X Y X Y...", "pause SECONDS"
#   define_macro TRIGGER ACTION...
#                              the harness's begin_definition, the actions, the
#                              setup key, the harness's end_definition
#   play_and_stop TRIGGER CYCLE WHAT
#                              plays the macro of TRIGGER until CYCLE has
#                              arrived twice, holds TRIGGER to stop it, then
#                              checks what arrived and that nothing stays down
#   e2e_run_scenario NAME      runs one scenario between the harness's
#                              e2e_begin NAME and e2e_end and says how it
#                              went; true when it passed

wait_for() {
    local step=$1 seconds=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    while :; do
        "$@" >/dev/null 2>&1 && return 0
        [ "$SECONDS" -ge "$deadline" ] && break
        sleep 0.1
    done
    fail "$step (waited ${seconds}s)"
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
    fail "$step (wanted '$want', got '$got' after ${seconds}s)"
}

mark() { wc -l <"$TARGET_LOG"; }

begin_typing() { E2E_TYPING_FROM=$(($(mark) + 1)); }

# The idle tick looks every 500 ms: a trigger is held past one so that it is
# surely seen whole, whatever the key state makes of a quick tap.
press_trigger() {
    begin_typing
    xdotool keydown "$1" sleep "${2:-0.75}" keyup "$1"
    end_typing "$1"
}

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
        toupper($2) ~ /BUTTON/ { print $2, $3, $4, $5; next }
        toupper($2) ~ /KEY/ && !(index(skip, " " $3 " ") && typed(FNR, $3)) { print $2, $3 }' \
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
        bad > 0 && !(stopped && $1 ~ /(UP|Release)$/) { fail = 1 }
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

# wait_first_cycle STEP MARK EXPECTED: the events since MARK begin with one
# whole EXPECTED; what comes after it is not looked at. For a macro that
# holds a key down at its end: X drops the press of a key that is down
# already, so its later cycles lack that press, and a check that comes late
# on a busy machine must not take them for a fault.
wait_first_cycle() {
    local step=$1 from=$2 expected=$3
    local deadline=$((SECONDS + 13)) got
    while :; do
        got=$(played_since "$from" | awk -v want="$expected" '
            BEGIN { n = split(want, line, "\n") }
            $0 != line[NR] { result = -1; exit }
            NR == n { result = 1; exit }
            END { print result + 0 }')
        [ "$got" -eq 1 ] && return 0
        [ "$got" -lt 0 ] && break
        [ "$SECONDS" -ge "$deadline" ] && break
        sleep 0.1
    done
    show_events "$from" "$expected"
    fail "$step (the first cycle: $got)"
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

# A hotkey is answered within 600 ms of its release. Both times come from
# the target's log, so the test's own polling does not count; on a loaded
# machine the answer still comes in about 100 ms, so the limit needs no slack.
# A program that misses a hotkey right after other input answers after two
# seconds or never.
E2E_START_LIMIT=${E2E_START_LIMIT:-600}
# How long a tapped trigger is held: a quick press, well under the 500 ms of
# the idle tick at rest.
E2E_TAP=${E2E_TAP:-0.2}

starts_promptly() {
    local trigger=$1 release=$2 first=$3 what=$4 from took
    from=$(mark)
    begin_typing
    xdotool keydown "$trigger" sleep "$E2E_TAP" keyup "$trigger"
    end_typing "$trigger"
    wait_for "$trigger starts its macro $what" 5 logged_since "$from" " $first " || return 1
    took=$(tail -n +$((from + 1)) "$TARGET_LOG" | awk -v up=" $release " -v first=" $first " '
        !u && index($0, up) { u = $1 }
        !f && index($0, first) { f = $1 }
        END { print (u && f) ? f - u : "unknown" }')
    harness_note "$trigger $what: the macro's first event came $took ms after the release"
    [ "$took" != unknown ] && [ "$took" -le "$E2E_START_LIMIT" ] && return 0
    fail "$trigger $what starts its macro within ${E2E_START_LIMIT} ms of the release (took $took ms)"
}

logged_since() { tail -n +$(($1 + 1)) "$TARGET_LOG" | grep -q "$2"; }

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

# typed_keys NAME...: what the target window logs when each key is typed in
# turn, in the driver's words (its pressed and released).
typed_keys() {
    local name
    for name in "$@"; do
        pressed "$name"
        released "$name"
    done
}

define_macro() {
    local from
    from=$(mark)
    define_once "$@" || return 1
    definition_undisturbed "$from" && return 0
    # A key that the test did not type reached the program in the middle of
    # the definition (see the harness's definition_undisturbed), which has
    # brought the program back to Idle: once more.
    harness_note "a key the test did not type came during the definition of $1; once more"
    define_once "$@"
}

define_once() {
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

# Plays the macro of TRIGGER until CYCLE (lines as played_since prints them)
# has arrived twice, then holds TRIGGER to stop it.
play_and_stop() {
    local trigger=$1 cycle=$2 what=$3 from
    # The cursor waits elsewhere, so a click shows where playback puts it.
    xdotool mousemove $PARK_X $PARK_Y
    from=$(mark)
    press_trigger "$trigger"
    wait_cycles "$trigger plays $what, in order, again and again" "$from" 2 "$cycle" || return 1
    hold_to_stop "holding $trigger stops the playback" "$trigger" || return 1
    check_cycles "only whole or cut-short cycles of $what arrived" "$from" "$cycle" &&
        expect_all_up "no key or button stays down after the stop"
}

# The drag's path since MARK: "X Y" of every move with a button down that the
# window received (WM_MOUSEMOVE on Windows, MotionNotify on X11).
moves_since() {
    tail -n +$(($1 + 1)) "$TARGET_LOG" |
        awk '($2 == "WM_MOUSEMOVE" || $2 == "MotionNotify") && $3 != 0 { print $4, $5 }'
}

# expect_hover_before_key MARK POINTS KEYLINE WHAT: every "X Y" line of POINTS
# is among the moves with no button down since MARK, in that order, and all
# of them before the first KEYLINE (a line as `pressed` prints it).
expect_hover_before_key() {
    local from=$1 points=$2 keyline=$3 what=$4
    if ! tail -n +$(($from + 1)) "$TARGET_LOG" | awk -v want="$points" -v key="$keyline" '
            BEGIN { n = split(want, p, "\n"); i = 1 }
            { line = $2; for (k = 3; k <= NF; k++) line = line " " $k }
            index(line, key) == 1 { exit }
            ($2 == "WM_MOUSEMOVE" || $2 == "MotionNotify") && $3 == 0 && i <= n && $4 " " $5 == p[i] { i++ }
            END { exit i <= n ? 1 : 0 }'; then
        harness_note "moves with no button down, and keys:"
        tail -n +$(($from + 1)) "$TARGET_LOG" | grep -E 'MOUSEMOVE 0|MotionNotify 0|KEY|Key' |
            head -n 20 | sed 's/^/     /' >&2
        fail "$what"
        return 1
    fi
}

# The wheel's turns since MARK, "up" or "down" a notch each: WM_MOUSEWHEEL
# on Windows, buttons 4 and 5 on X11.
wheel_since() {
    tail -n +$(($1 + 1)) "$TARGET_LOG" | awk '
        $2 == "WM_MOUSEWHEEL" { for (k = $3; k >= 120; k -= 120) print "up"; for (k = $3; k <= -120; k += 120) print "down" }
        $2 == "ButtonPress" && $3 == 4 { print "up" }
        $2 == "ButtonPress" && $3 == 5 { print "down" }'
}

# expect_wheel_cycles MARK TURNS WHAT: the turns since MARK are TURNS again and
# again, at least once whole (a last cycle may be cut short by the stop).
expect_wheel_cycles() {
    local got
    got=$(wheel_since "$1" | tr '\n' ' ')
    if ! awk -v got="$got" -v want="$2" 'BEGIN {
            n = split(want, w, " "); m = split(got, g, " ")
            if (m < n) exit 1
            for (i = 1; i <= m; i++) if (g[i] != w[(i - 1) % n + 1]) exit 1
        }'; then
        harness_note "wheel turns: $got"
        fail "$3"
        return 1
    fi
}

# expect_path MARK POINTS WHAT: every "X Y" line of POINTS is among the moves
# with the button down since MARK, in that order.
expect_path() {
    local from=$1 points=$2 what=$3
    if ! moves_since "$from" | awk -v want="$points" '
            BEGIN { n = split(want, p, "\n"); i = 1 }
            i <= n && $0 == p[i] { i++ }
            END { exit i <= n ? 1 : 0 }'; then
        harness_note "moves with the button down:"
        moves_since "$from" | head -n 20 | sed 's/^/     /' >&2
        fail "$what"
        return 1
    fi
}

e2e_run_scenario() {
    local name=$1 title ok=
    title=${E2E_TITLE[$name]:-}
    if [ -z "$title" ]; then
        echo "FAILED: no scenario named $name"
        return 1
    fi
    echo "scenario: $title"
    e2e_begin "$name" && "scenario_$name" && ok=1
    e2e_end || ok=
    if [ -n "$ok" ]; then
        echo "ok: $title"
    else
        echo "FAILED: $title (logs: $ARTIFACTS/$name.*)"
        return 1
    fi
}
