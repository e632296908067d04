#!/usr/bin/env bash
# The X11 services against a live X server, each case on private Xvfbs:
#
#   tests/x11/live.sh services PROGRAM   a GoogleTest program of the services
#                        (taps between two polls, held keys and buttons,
#                        synthesised input reaching another client, lent
#                        keycodes, keymap changes through xmodmap, layouts
#                        through setxkbmap, Num Lock and the beeps)
#   tests/x11/live.sh refusals BUILD     start-up refusals, and a stale Wayland
#                        environment on a plain X server (loopdeck_x11_lost)
#   tests/x11/live.sh lost BUILD         the end of the program when the X
#                        server goes away, and sends that report it
#                        (loopdeck_x11_lost)
#   tests/x11/live.sh last-resort BUILD  the releases that a dying process
#                        sends (loopdeck_x11_last_resort)
#
# BUILD is the folder of the test programs (build/native/tests/x11).
set -uo pipefail
LOOPDECK_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
source "$LOOPDECK_ROOT/tests/support/checks.sh"
source "$LOOPDECK_ROOT/tests/support/xvfb.sh"

scratch x11
xvfb_pids=()
cleanup() {
    local pid
    for pid in "${xvfb_pids[@]}"; do
        xvfb_stop "$pid"
    done
    scratch_cleanup
}
trap cleanup EXIT

# start_xvfb NAME: sets display and xvfb_pid.
start_xvfb() {
    XVFB_LOG=$work/$1.xvfb.log xvfb_start || return 1
    display=$DISPLAY
    xvfb_pid=$XVFB_PID
    xvfb_pids+=("$xvfb_pid")
}

# wait_exit PID SECONDS: waits for a background process; sets status (124
# when it did not end in time, and then stops it).
wait_exit() {
    local pid=$1 i
    for ((i = 0; i < $2 * 10; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        status=124
    else
        wait "$pid"
        status=$?
    fi
}

# run_gtest PROGRAM: a GoogleTest program on the display.
run_gtest() {
    local log=$work/gtest.log
    DISPLAY=$display "$1" --gtest_color=no >"$log" 2>"$log.err"
    local status=$?
    grep -v '^ALSA lib' "$log.err" | tail -n 20
    grep -E '^(live keymap|[0-9]+ keymap changes|\[  (PASSED|FAILED)  \])' "$log"
    if [ "$status" -ne 0 ]; then
        grep -B 30 -E '^\[  FAILED  \] .*\([0-9]+ ms\)$' "$log" | grep -v '^ALSA' | tail -n 60
        fail "$1 exited with status $status"
    fi
}

# With a handler the main thread gets the message (exit 3); without one the
# services end the process themselves (exit 1).
#
# lost_case MODE: sets status and message. On a machine shared with other
# test runs a private server now and then vanishes before the program
# connects (status 2 with the server gone): that attempt says nothing about
# the program and is made again, twice at most.
lost_case() {
    local mode=$1 attempt pid server args=()
    [ "$mode" = no-handler ] && args=(--no-handler)
    for attempt in 1 2 3; do
        if ! start_xvfb "lost-$mode"; then
            status=-1 message="Xvfb did not start"
            continue
        fi
        server=$xvfb_pid
        DISPLAY=$display "$native/loopdeck_x11_lost" "${args[@]}" >"$work/lost.out" 2>"$work/lost.err" &
        pid=$!
        for ((i = 0; i < 300; i++)); do
            grep -q ready "$work/lost.out" && break
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        local gone=
        kill -0 "$server" 2>/dev/null || gone=1
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
        wait_exit "$pid" 20
        message=$(grep -v '^ALSA' "$work/lost.err")
        [ "$status" -eq 2 ] && [ -n "$gone" ] && ! grep -q ready "$work/lost.out" || break
        echo "   display $display went away before the program connected; again"
    done
}

case_services() {
    start_xvfb main || { fail "Xvfb did not start"; return; }
    echo "   display $display"
    run_gtest "$program"
}

case_refusals() {
    local native=$program stale i
    start_xvfb main || { fail "Xvfb did not start"; return; }
    DISPLAY=:4242 "$native/loopdeck_x11_lost" >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq 2 ] && [ "$(wc -l <"$work/err")" -eq 1 ] && grep -q ':4242' "$work/err" &&
        pass "no X server: one message naming the display" ||
        fail "no X server (exit $status: $(cat "$work/err"))"
    DISPLAY=:4242 WAYLAND_DISPLAY=wayland-0 "$native/loopdeck_x11_lost" >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq 2 ] && [ "$(wc -l <"$work/err")" -eq 1 ] && grep -q 'Wayland' "$work/err" &&
        pass "Wayland session without an X server: one message" ||
        fail "Wayland session without an X server (exit $status: $(cat "$work/err"))"
    # A variable left over from a Wayland desktop does not refuse a plain X server.
    DISPLAY=$display WAYLAND_DISPLAY=wayland-0 XDG_SESSION_TYPE=wayland "$native/loopdeck_x11_lost" \
        >"$work/stale.out" 2>"$work/stale.err" &
    stale=$!
    for ((i = 0; i < 100; i++)); do
        grep -q ready "$work/stale.out" && break
        kill -0 "$stale" 2>/dev/null || break
        sleep 0.1
    done
    grep -q ready "$work/stale.out" && pass "stale WAYLAND_DISPLAY on a plain X server: the services start" ||
        fail "stale WAYLAND_DISPLAY on a plain X server ($(grep -v '^ALSA' "$work/stale.err"))"
    kill "$stale" 2>/dev/null
    wait "$stale" 2>/dev/null
}

case_lost() {
    local native=$program mode want
    for mode in handler no-handler; do
        lost_case "$mode"
        want=3
        [ "$mode" = no-handler ] && want=1
        [ "$status" -eq "$want" ] &&
            [[ $message == "Loopdeck lost its connection to the X server $display and ends." ]] &&
            pass "$mode: the program ends with one message (exit $want)" ||
            fail "$mode: exit $status, want $want ($message)"
    done
}

case_last_resort() {
    local native=$program how mode pid held down i
    # The key and the button that synthesis held must be up once the process has
    # died, whichever way it died; SIGKILL cannot be caught and is not tried.
    if ! start_xvfb last-resort; then
        fail "Xvfb did not start"
    else
        # (SIGINT and SIGQUIT are ignored in a background job of a script, and
        # what is ignored is left alone.)
        for how in terminate segv SIGSEGV SIGABRT SIGBUS SIGFPE SIGILL SIGUSR1 SIGALRM; do
            mode=$how
            [[ $how == SIG* ]] && mode=wait
            # Not the last round's "held": the child empties the file only
            # once it runs.
            rm -f "$work/held.out"
            DISPLAY=$display "$native/loopdeck_x11_last_resort" "$mode" >"$work/held.out" 2>"$work/held.err" &
            pid=$!
            for ((i = 0; i < 300; i++)); do
                grep -q '^held' "$work/held.out" && break
                kill -0 "$pid" 2>/dev/null || break
                sleep 0.1
            done
            held=$(cat "$work/held.out")
            [[ $how == SIG* ]] && kill "-$how" "$pid" 2>/dev/null
            wait_exit "$pid" 10
            # The server may answer another client before it has read all that
            # the dead one wrote.
            for ((i = 0; i < 50; i++)); do
                down=$(DISPLAY=$display "$native/loopdeck_x11_last_resort" down)
                [ "$down" = none ] && break
                sleep 0.1
            done
            # A key and the middle button down before, nothing after, and the
            # process ended by the signal (status 128 + its number).
            if [[ $held == "held "*" button2 " ]] && [ "$down" = none ] && [ "$status" -gt 128 ] &&
                [ "$status" -ne 137 ]; then
                pass "$how: the key and the button are up afterwards (exit $status)"
            else
                fail "$how: $held; down afterwards: $down (exit $status)"
            fi
        done
    fi
}

case ${1:-}:${2:-} in
services:?*) program=$2; case_services ;;
refusals:?*) program=$2; case_refusals ;;
lost:?*) program=$2; case_lost ;;
last-resort:?*) program=$2; case_last_resort ;;
*)
    echo "usage: tests/x11/live.sh services PROGRAM | refusals|lost|last-resort BUILD" >&2
    exit 2
    ;;
esac
checks_done
