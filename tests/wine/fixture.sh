#!/usr/bin/env bash
# What the tests under Wine share, as a CTest fixture: a private display
# (tests/support/xvfb.sh, with the keyboard mapping Wine needs) and a Wine
# prefix booted once with a persistent wineserver, both in DIR and both
# living on between the tests:
#
#   tests/wine/fixture.sh setup DIR [PROCESSOR]
#                                       DIR/display, DIR/prefix; for the i686
#                                       build, only where this machine runs
#                                       32-bit programs: elsewhere DIR/skipped
#                                       says why, and the tests skip
#   tests/wine/fixture.sh cleanup DIR   ends the wineserver and the display
#
# A test attaches with harness_attach NAME DIR (tests/wine/harness.sh), or
# reads DIR/display and runs its programs with WINEPREFIX=DIR/prefix.
set -uo pipefail
source "$(dirname "$0")/harness.sh"
[ $# -ge 2 ] || { echo "usage: tests/wine/fixture.sh setup|cleanup DIR [PROCESSOR]" >&2; exit 2; }
dir=$2
case $1 in
setup)
    rm -rf "$dir"
    mkdir -p "$dir"
    ARTIFACTS=$dir
    if [ "${3:-}" = i686 ]; then
        why=$(kernel_runs_32bit_why_not)
        [ -n "$why" ] || [ -x /usr/lib/wine/wine ] || why="the 32-bit Wine (wine32:i386) is not installed"
        if [ -n "$why" ]; then
            echo "$why" >"$dir/skipped"
            echo "skipped: $why"
            exit 77
        fi
    fi
    bash "$LOOPDECK_ROOT/tests/support/xvfb.sh" setup "$dir/display" --no-repeat --scroll-lock-mod3 || exit 1
    started=$SECONDS
    init_prefix "$dir/prefix" || { tail -n 20 "$dir/wineboot.out"; exit 1; }
    echo "Wine prefix $dir/prefix booted in $((SECONDS - started)) s"
    : >"$dir/ready"
    ;;
cleanup)
    if [ -d "$dir/prefix" ]; then
        WINEPREFIX=$dir/prefix wine_limited 20 wineserver -k 2>/dev/null
        WINEPREFIX=$dir/prefix wine_limited 20 wineserver -w 2>/dev/null
    fi
    bash "$LOOPDECK_ROOT/tests/support/xvfb.sh" cleanup "$dir/display"
    rm -rf "$dir/prefix"
    ;;
*)
    echo "usage: tests/wine/fixture.sh setup|cleanup DIR" >&2
    exit 2
    ;;
esac
