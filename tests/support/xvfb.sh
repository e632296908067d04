# The one way the tests start a private X display: Xvfb on a display number
# that it picks itself (-displayfd), 1024 x 768 x 24, no TCP, and -noreset, for
# by default Xvfb resets when its last client disconnects, and the reset drops
# the keyboard mapping set here. Sourced, or run as a fixture of CTest:
#
#   xvfb_start [--no-repeat] [--scroll-lock-mod3] [-- XVFB-ARGS...]
#                          starts it, exports DISPLAY, sets XVFB_PID; true once
#                          the display answers.
#                          --no-repeat: key auto-repeat off, or a held trigger
#                          floods a target window's log with repeats.
#                          --scroll-lock-mod3: Scroll Lock on a modifier, or
#                          Wine fakes a second Scroll Lock press at the next key
#                          event (a ghost clean key).
#   xvfb_stop [PID]        ends it (XVFB_PID unless told), by its process id.
#   xvfb_attach FILE       exports the DISPLAY of a fixture's display FILE.
#
#   tests/support/xvfb.sh setup FILE [OPTIONS]   a display that outlives the
#                          call: FILE gets "DISPLAY PID" (a fixture cannot pass
#                          environment variables on)
#   tests/support/xvfb.sh cleanup FILE           ends the display of FILE

# The caller's session must not leak in: the tests' programs refuse Wayland.
unset WAYLAND_DISPLAY XDG_SESSION_TYPE

XVFB_PID=

xvfb_start() {
    local repeat=1 scroll_lock= args=() fdfile log i
    while [ $# -gt 0 ]; do
        case $1 in
        --no-repeat) repeat= ;;
        --scroll-lock-mod3) scroll_lock=1 ;;
        --) shift; args=("$@"); break ;;
        *) echo "xvfb_start: unknown option $1" >&2; return 2 ;;
        esac
        shift
    done
    fdfile=$(mktemp /tmp/loopdeck-xvfb.XXXXXX)
    log=${XVFB_LOG:-$fdfile.log}
    ${XVFB_DETACH:+setsid} Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp "${args[@]}" 3>"$fdfile" \
        </dev/null >"$log" 2>&1 &
    XVFB_PID=$!
    for ((i = 0; i < 300; i++)); do
        [ -s "$fdfile" ] && break
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    if [ ! -s "$fdfile" ]; then
        echo "Xvfb did not start: $(tail -n 3 "$log" 2>/dev/null)" >&2
        rm -f "$fdfile"
        return 1
    fi
    export DISPLAY=:$(tr -dc 0-9 <"$fdfile")
    rm -f "$fdfile"
    # A display number just given up by another server can be announced
    # before it answers.
    for ((i = 0; i < 100; i++)); do
        xmodmap -pm >/dev/null 2>&1 && break
        sleep 0.1
    done
    xmodmap -pm >/dev/null 2>&1 || { echo "display $DISPLAY does not answer" >&2; return 1; }
    [ -n "$repeat" ] || xset r off
    [ -z "$scroll_lock" ] || xmodmap -e 'add mod3 = Scroll_Lock'
}

xvfb_stop() {
    local pid=${1:-$XVFB_PID}
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    # Not a child of this shell (a fixture's): wait for it by polling.
    local i
    for ((i = 0; i < 50; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    [ "$pid" != "$XVFB_PID" ] || XVFB_PID=
    return 0
}

xvfb_attach() {
    local display pid
    read -r display pid <"$1" 2>/dev/null || { echo "no display in $1: its fixture did not run" >&2; return 1; }
    kill -0 "$pid" 2>/dev/null || { echo "the display $display of $1 has gone" >&2; return 1; }
    export DISPLAY=$display
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -uo pipefail
    case ${1:-}:${2:-} in
    setup:?*)
        file=$2
        shift 2
        mkdir -p "$(dirname "$file")"
        XVFB_LOG=$file.log XVFB_DETACH=1
        # Out of the caller's process group and away from its output, so that
        # CTest sees the setup end while the display lives on.
        xvfb_start "$@" || exit 1
        echo "$DISPLAY $XVFB_PID" >"$file"
        echo "display $DISPLAY (Xvfb $XVFB_PID)"
        disown "$XVFB_PID"
        ;;
    cleanup:?*)
        if read -r display pid <"$2" 2>/dev/null; then
            xvfb_stop "$pid"
        fi
        rm -f "$2"
        ;;
    *)
        echo "usage: tests/support/xvfb.sh setup|cleanup FILE [OPTIONS]" >&2
        exit 2
        ;;
    esac
fi
