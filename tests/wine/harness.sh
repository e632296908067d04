# Test harness for running the Windows build under Wine on a private virtual
# display. Sourced (bash) by the smoke tests, the end-to-end tests and
# scripts/run; it starts nothing by itself.
#
#   harness_init NAME         Starts everything a test needs, in this order: an
#                             artefact folder build/wine-artifacts/NAME, the trap
#                             that stops it all again on exit, a private Xvfb
#                             (start_display) and a fresh Wine prefix (init_prefix).
#   harness_attach NAME DIR   The same on the display and prefix that the fixture
#                             tests/wine/fixture.sh set up in DIR, which outlive
#                             the test: only what the test starts is stopped.
#   start_display             A private Xvfb (tests/support/xvfb.sh) exported as
#                             DISPLAY, with Scroll Lock on a modifier (mod3), or
#                             Wine would fake a second Scroll Lock press at the
#                             next key event (a ghost clean key), and no key
#                             auto-repeat.
#   init_prefix               A fresh WINEPREFIX under /tmp with WINEDEBUG=-all,
#                             booted once (wineboot) with a persistent wineserver,
#                             so later programs start quickly; Wine draws the
#                             window frames itself (no window manager).
#   wine_start NAME EXE ARGS  Starts a Windows program in the background; its
#                             output goes to ARTIFACTS/NAME.out, its process id to
#                             HARNESS_PID[NAME]. The trap stops it.
#   wine_exec EXE ARGS        Runs a Windows program to its end, within
#                             HARNESS_WINE_LIMIT seconds (30 unless set); its
#                             stdout (CRs stripped) is the function's stdout.
#   wine_limited SECONDS CMD...
#                             Runs a Wine command (wine64, wineserver) to its end
#                             within SECONDS; exit 124 when it had to be stopped.
#   is_running NAME           True while the program started as NAME runs.
#   stop_program NAME [SECONDS]
#                             Ends the program started as NAME by its process id:
#                             SIGTERM, and SIGKILL if it still runs after SECONDS
#                             (5 unless told).
#   start_loopdeck            wine_start loopdeck on LOOPDECK_EXE (build/windows-x64's
#                             loopdeck.exe unless set), then waits for its dialog.
#   start_target LOG          Starts the target window logging into LOG (a Linux
#                             path) and gives it the X focus.
#   driver ARGS               The driver (loopdeck-driver.exe) with ARGS; see its
#                             source for the commands. harness_init starts one
#                             driver that serves every call (a Wine process costs
#                             about 0.4 s to start); each answer must come within
#                             HARNESS_WINE_LIMIT, or that driver is ended and the
#                             calls after it start a driver each.
#   winpath PATH              A Linux path as Wine sees it (Z:\...).
#   x_window NAME             The X window id of the Wine window titled NAME.
#   focus NAME                Gives the X focus to the Wine window titled NAME
#                             (there is no window manager to do it).
#                             For the keyboard to reach a window's thread as well,
#                             make it the foreground window too (driver activate).
#   key KEYS...               xdotool key on the test display (press and release).
#   wait_for STEP SECONDS CMD...
#                             Polls CMD every 0.1 s until it succeeds; after SECONDS
#                             it fails the step (fail STEP).
#   wait_output STEP SECONDS WANT CMD...
#                             As wait_for, until CMD prints exactly WANT.
#   fail STEP                 Says which step failed, shows the tail of the target
#                             log (TARGET_LOG) and keeps a screenshot in ARTIFACTS;
#                             returns 1 (the caller decides whether to go on).
#   screenshot FILE [XID]     PNG of the whole display, or of one X window.
#   harness_require_builds EXE...
#                             Ends the stage as failed unless the programs
#                             (relative to the windows-x64 build) exist.
#   harness_cleanup           Stops every program started, the wineserver and the
#                             display, and removes the prefix (the trap runs it).
#
# Variables: LOOPDECK_ROOT, WIN64_BUILD (build/windows-x64, the helper programs),
# LOOPDECK_EXE, HARNESS_WINE (the Wine loader: wine64, or wine for 32-bit
# programs), ARTIFACTS, DISPLAY,
# WINEPREFIX, TARGET_LOG, HARNESS_PID (associative: name -> pid), and one
# variable per identifier of ui/resource.h (IDC_SAVE=1003, IDM_ABOUTBOX=16, ...),
# the dialog's own numbers, read from the header that the program is built from.
# IDOK, IDCANCEL and the few system constants the tests use are Windows' own.

HARNESS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
LOOPDECK_ROOT=${LOOPDECK_ROOT:-$(cd "$HARNESS_DIR/../.." && pwd)}
WIN64_BUILD=${WIN64_BUILD:-$LOOPDECK_ROOT/build/windows-x64}
LOOPDECK_EXE=${LOOPDECK_EXE:-$WIN64_BUILD/app/loopdeck.exe}
HARNESS_WINE=${HARNESS_WINE:-wine64}
ARTIFACTS=${ARTIFACTS:-}
TARGET_LOG=${TARGET_LOG:-}
# wait_for, wait_output and the checks of what a target window logged.
source "$LOOPDECK_ROOT/tests/support/e2e_checks.sh"
source "$LOOPDECK_ROOT/tests/support/xvfb.sh"
source "$LOOPDECK_ROOT/scripts/lib.sh"
declare -gA HARNESS_PID=()
HARNESS_XVFB_PID=
HARNESS_PREFIX=
HARNESS_ATTACHED=
HARNESS_DRIVER_PID=
HARNESS_DRIVER_IN=
HARNESS_DRIVER_OUT=

# Debian keeps wine64 and wineserver out of PATH.
export PATH="/usr/lib/wine:$PATH"
export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="

HARNESS_WINE_LIMIT=${HARNESS_WINE_LIMIT:-30}

# The resource identifiers, as "#define NAME NUMBER" lines of the header (decimal
# or hex); an identifier missing from the header is an unset variable, which
# the scripts' set -u turns into an error at its first use.
harness_read_ids() {
    local name value
    while read -r name value; do
        printf -v "$name" '%d' "$((value))"
    done < <(sed -n 's/^#define \(ID[A-Z0-9_]*\) \(0x[0-9A-Fa-f]*\|[0-9][0-9]*\)\s*$/\1 \2/p' \
        "$LOOPDECK_ROOT/ui/resource.h")
}
harness_read_ids
IDOK=1 IDCANCEL=2
SC_MINIMIZE=0xF020 SC_CLOSE=0xF060 SC_RESTORE=0xF120

# harness_require_builds EXE...: fails the stage (with a "0 passed, 1 failed"
# line) unless every program, relative to the windows-x64 build, is there.
harness_require_builds() {
    local exe
    for exe in "$@"; do
        if [ ! -f "$WIN64_BUILD/$exe" ]; then
            echo "missing $WIN64_BUILD/$exe: build the windows-x64 preset first"
            echo "0 passed, 1 failed"
            exit 1
        fi
    done
}

harness_note() { printf '   %s\n' "$*" >&2; }

harness_init() {
    local name=${1:-wine}
    ARTIFACTS=$LOOPDECK_ROOT/build/wine-artifacts/$name
    rm -rf "$ARTIFACTS"
    mkdir -p "$ARTIFACTS"
    trap harness_cleanup EXIT
    trap 'exit 130' INT TERM
    start_display || return 1
    init_prefix || return 1
    start_driver_server
}

# harness_skip_if_skipped DIR: ends the test as skipped (exit 77, with the
# reason) when the fixture in DIR was skipped.
harness_skip_if_skipped() {
    if [ -f "$1/skipped" ]; then
        echo "skipped: $(cat "$1/skipped")"
        exit 77
    fi
}

# harness_attach NAME DIR: the fixture's display and prefix.
harness_attach() {
    local name=$1 dir=$2
    ARTIFACTS=$LOOPDECK_ROOT/build/wine-artifacts/$name
    mkdir -p "$ARTIFACTS"
    HARNESS_ATTACHED=1
    harness_skip_if_skipped "$dir"
    trap harness_cleanup EXIT
    trap 'exit 130' INT TERM
    xvfb_attach "$dir/display" || return 1
    [ -f "$dir/ready" ] || { harness_note "no Wine prefix in $dir: its fixture did not run"; return 1; }
    export WINEPREFIX=$dir/prefix
    start_driver_server
}

start_display() {
    XVFB_LOG=$ARTIFACTS/xvfb.out xvfb_start --no-repeat --scroll-lock-mod3 || return 1
    HARNESS_XVFB_PID=$XVFB_PID
}

# init_prefix [DIR]: boots a prefix in DIR (a fresh one under /tmp, removed
# again by harness_cleanup, unless told).
init_prefix() {
    if [ -n "${1:-}" ]; then
        mkdir -p "$1"
        export WINEPREFIX=$1
    else
        HARNESS_PREFIX=$(mktemp -d /tmp/loopdeck-wine.XXXXXX)
        export WINEPREFIX=$HARNESS_PREFIX
    fi
    # Away from the caller's output, which a CTest fixture must let go of.
    wine_limited 30 wineserver -p </dev/null >>"$ARTIFACTS/wineboot.out" 2>&1
    wine_limited 240 wine64 wineboot -i </dev/null >>"$ARTIFACTS/wineboot.out" 2>&1 || {
        harness_note "wineboot failed (see $ARTIFACTS/wineboot.out)"
        return 1
    }
    # There is no window manager: Wine draws the captions and frames itself,
    # so screenshots show the windows as a user sees them.
    wine_limited 60 wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
        >>"$ARTIFACTS/wineboot.out" 2>&1
}

wine_start() {
    local name=$1
    shift
    "$HARNESS_WINE" "$@" >"$ARTIFACTS/$name.out" 2>&1 &
    HARNESS_PID[$name]=$!
}

wine_limited() {
    local seconds=$1
    shift
    timeout --kill-after=5 "$seconds" "$@"
}

wine_exec() {
    local status
    wine_limited "$HARNESS_WINE_LIMIT" "$HARNESS_WINE" "$@" 2>>"$ARTIFACTS/wine-exec.err" | tr -d '\r'
    status=${PIPESTATUS[0]}
    [ "$status" -ne 124 ] || harness_note "stopped after ${HARNESS_WINE_LIMIT}s: wine64 $*"
    return "$status"
}

is_running() {
    local pid=${HARNESS_PID[$1]:-}
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null
}

stop_program() {
    local name=$1 seconds=${2:-5}
    local pid=${HARNESS_PID[$name]:-} deadline
    [ -n "$pid" ] || return 0
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null
        deadline=$((SECONDS + seconds))
        while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null
    fi
    wait "$pid" 2>/dev/null
    unset "HARNESS_PID[$name]"
    return 0
}

start_driver_server() {
    local fifo=$ARTIFACTS/driver
    rm -f "$fifo.in" "$fifo.out"
    mkfifo "$fifo.in" "$fifo.out" || return 1
    "$HARNESS_WINE" "$WIN64_BUILD/tests/wine/loopdeck-driver.exe" serve <"$fifo.in" >"$fifo.out" \
        2>>"$ARTIFACTS/wine-exec.err" &
    HARNESS_DRIVER_PID=$!
    # Each open waits for the other end: the server opens in, then out.
    exec {HARNESS_DRIVER_IN}>"$fifo.in" {HARNESS_DRIVER_OUT}<"$fifo.out"
}

# The served driver's answer: its output, then its exit status; 125 when there
# is no server to ask.
driver_served() {
    local line IFS=$'\t'
    [ -n "$HARNESS_DRIVER_PID" ] && kill -0 "$HARNESS_DRIVER_PID" 2>/dev/null || return 125
    # A subshell writes, so that a server gone meanwhile cannot end this shell
    # with SIGPIPE.
    (printf '%s\n' "$*" >&"$HARNESS_DRIVER_IN") 2>/dev/null || return 125
    while IFS= read -r -t "$HARNESS_WINE_LIMIT" -u "$HARNESS_DRIVER_OUT" line; do
        line=${line%$'\r'}
        if [[ $line == $'\x1e'* ]]; then
            return "${line#?}"
        fi
        printf '%s\n' "$line"
    done
    # An answer cut short would come late and be taken for the next one's:
    # this server is done for.
    harness_note "the driver answered nothing within ${HARNESS_WINE_LIMIT}s: driver $*"
    kill -9 "$HARNESS_DRIVER_PID" 2>/dev/null
    return 124
}

driver() {
    driver_served "$@"
    local status=$?
    [ "$status" -eq 125 ] || return "$status"
    wine_exec "$WIN64_BUILD/tests/wine/loopdeck-driver.exe" "$@"
}

winpath() {
    local path
    path=$(realpath -m "$1")
    printf 'Z:%s' "${path//\//\\}"
}

start_loopdeck() {
    wine_start loopdeck "$LOOPDECK_EXE"
    # The first window of a fresh prefix waits for Wine's desktop to start,
    # which on a busy machine takes long.
    wait_for "Loopdeck's dialog appears" 90 driver find
}

start_target() {
    TARGET_LOG=$1
    wine_start target "$WIN64_BUILD/tests/wine/loopdeck-target.exe" "$(winpath "$TARGET_LOG")"
    wait_for "the target window is ready" 90 grep -q '^ready' "$TARGET_LOG" || return 1
    focus "Loopdeck test target"
}

x_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }

focus() {
    local xid
    wait_for "an X window named '$1' exists" 10 x_window_exists "$1" || return 1
    xid=$(x_window "$1")
    xdotool windowfocus --sync "$xid"
}
x_window_exists() { [ -n "$(x_window "$1")" ]; }

key() { xdotool key --delay 60 "$@"; }

HARNESS_FAILURES=0
fail() {
    local step=$1 shot
    HARNESS_FAILURES=$((HARNESS_FAILURES + 1))
    printf 'FAILED: %s\n' "$step" >&2
    if [ -n "$TARGET_LOG" ] && [ -f "$TARGET_LOG" ]; then
        harness_note "target log ($TARGET_LOG), last lines:"
        tail -n 15 "$TARGET_LOG" | sed 's/^/     /' >&2
    fi
    if [ -n "${DISPLAY:-}" ] && [ -n "$ARTIFACTS" ]; then
        shot=$ARTIFACTS/failure-$HARNESS_FAILURES.png
        screenshot "$shot" && harness_note "screenshot: $shot"
    fi
    return 1
}

screenshot() {
    local file=$1 xid=${2:-root}
    import -display "$DISPLAY" -window "$xid" "$file" 2>/dev/null
}

harness_any_running() {
    local name
    for name in "${!HARNESS_PID[@]}"; do
        kill -0 "${HARNESS_PID[$name]}" 2>/dev/null && return 0
    done
    return 1
}

harness_cleanup() {
    local name pid
    if [ -n "$HARNESS_DRIVER_PID" ]; then
        kill -9 "$HARNESS_DRIVER_PID" 2>/dev/null
        exec {HARNESS_DRIVER_IN}>&- {HARNESS_DRIVER_OUT}<&-
        wait "$HARNESS_DRIVER_PID" 2>/dev/null
        HARNESS_DRIVER_PID=
    fi
    for name in "${!HARNESS_PID[@]}"; do
        pid=${HARNESS_PID[$name]}
        kill "$pid" 2>/dev/null || true
    done
    if [ -n "$HARNESS_PREFIX" ]; then
        WINEPREFIX=$HARNESS_PREFIX wine_limited 20 wineserver -k 2>/dev/null || true
        WINEPREFIX=$HARNESS_PREFIX wine_limited 20 wineserver -w 2>/dev/null || true
    else
        # The fixture's wineserver lives on: each program ends by its own id.
        local i
        for ((i = 0; i < 30; i++)); do
            harness_any_running || break
            sleep 0.1
        done
    fi
    for name in "${!HARNESS_PID[@]}"; do
        kill -9 "${HARNESS_PID[$name]}" 2>/dev/null || true
    done
    for name in "${!HARNESS_PID[@]}"; do
        wait "${HARNESS_PID[$name]}" 2>/dev/null || true
    done
    HARNESS_PID=()
    if [ -n "$HARNESS_XVFB_PID" ]; then
        xvfb_stop "$HARNESS_XVFB_PID"
        HARNESS_XVFB_PID=
    fi
    if [ -n "$HARNESS_PREFIX" ]; then
        rm -rf "$HARNESS_PREFIX"
        HARNESS_PREFIX=
    fi
}
