#!/usr/bin/env bash
# Test stage: the X11 services against a live X server, on a private Xvfb:
# taps between two polls, held keys and buttons, synthesised input reaching
# another client, lent keycodes, keymap changes through xmodmap, layouts
# through setxkbmap, Num Lock and the beeps (loopdeck_x11_services_tests);
# then start-up refusals, a stale Wayland environment on a plain X server, and
# the end of the program when the X server goes away (loopdeck_x11_lost), and
# the releases that a dying process sends (loopdeck_x11_last_resort).
#
# Expects the native build (scripts/test makes it); runs the services tests of
# the sanitize build as well when that is there. Ends with "N passed, M failed".
set -uo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$LOOPDECK_ROOT"

source "$(dirname "$0")/../stage.sh"

work=$(mktemp -d /tmp/loopdeck-x11-stage.XXXXXX)
xvfb_pids=()
cleanup() {
    local pid
    for pid in "${xvfb_pids[@]}"; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

# The services refuse Wayland sessions; the caller's session must not leak in.
unset WAYLAND_DISPLAY XDG_SESSION_TYPE

# start_xvfb NAME: a private Xvfb on a display number it picks itself; sets
# display and xvfb_pid.
start_xvfb() {
    local fdfile=$work/$1.display i
    : >"$fdfile"
    Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$fdfile" \
        >"$work/$1.xvfb.log" 2>&1 &
    xvfb_pid=$!
    xvfb_pids+=("$xvfb_pid")
    for ((i = 0; i < 300; i++)); do
        [ -s "$fdfile" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -s "$fdfile" ] || return 1
    display=:$(tr -dc 0-9 <"$fdfile")
    # A display number just given up by another server can be announced
    # before it answers; wait until it does.
    for ((i = 0; i < 100; i++)); do
        xmodmap -display "$display" -pm >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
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

# run_gtest LABEL PROGRAM: runs a GoogleTest program on the stage's display and
# counts each test as one result.
run_gtest() {
    local label=$1 program=$2 log=$work/$1.log name
    DISPLAY=$display "$program" --gtest_color=no >"$log" 2>"$log.err"
    local status=$?
    grep -v '^ALSA lib' "$log.err" | tail -n 20
    grep -E '^(live keymap|[0-9]+ keymap changes)' "$log" | sed "s/^/   $label: /"
    local ok bad
    ok=$(grep -c '^\[       OK \]' "$log")
    bad=$(grep -cE '^\[  FAILED  \] .*\([0-9]+ ms\)$' "$log")
    passed=$((passed + ok))
    failed=$((failed + bad))
    echo "$label: $ok tests passed, $bad failed"
    if [ "$bad" -gt 0 ]; then
        grep -B 30 -E '^\[  FAILED  \] .*\([0-9]+ ms\)$' "$log" | grep -v '^ALSA' | tail -n 60
    fi
    if [ "$status" -ne 0 ] && [ "$bad" -eq 0 ]; then
        fail "$label exited with status $status"
        tail -n 20 "$log"
    fi
}

native=build/native/tests/x11
if [ ! -x "$native/loopdeck_x11_services_tests" ] || [ ! -x "$native/loopdeck_x11_lost" ] ||
    [ ! -x "$native/loopdeck_x11_last_resort" ]; then
    echo "missing $native/loopdeck_x11_services_tests, loopdeck_x11_lost or loopdeck_x11_last_resort:" \
        "build the native preset with libx11-dev, libxi-dev, libxtst-dev and libcanberra-dev installed"
    failed=1
    finish
fi

say "X11 services on a private Xvfb"
if ! start_xvfb main; then
    fail "Xvfb did not start ($(tail -n 3 "$work/main.xvfb.log" 2>/dev/null))"
    finish
fi
echo "   display $display"
run_gtest services "$native/loopdeck_x11_services_tests"
if [ -x build/sanitize/tests/x11/loopdeck_x11_services_tests ]; then
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        run_gtest "services (sanitizers)" build/sanitize/tests/x11/loopdeck_x11_services_tests
fi

say "start-up refusals"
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

say "the X server goes away"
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
for mode in handler no-handler; do
    lost_case "$mode"
    want=3
    [ "$mode" = no-handler ] && want=1
    [ "$status" -eq "$want" ] &&
        [[ $message == "Loopdeck lost its connection to the X server $display and ends." ]] &&
        pass "$mode: the program ends with one message (exit $want)" ||
        fail "$mode: exit $status, want $want ($message)"
done

say "a process that dies holding keys releases them"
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

finish
