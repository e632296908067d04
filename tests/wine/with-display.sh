#!/usr/bin/env bash
# Runs one Windows test program on the display and in the prefix of the Wine
# fixture in DIR (tests/wine/fixture.sh): windows under Wine need a display,
# and CTest has none to offer.
#
#   tests/wine/with-display.sh DIR COMMAND ARGS...
set -uo pipefail
source "$(dirname "$0")/../support/xvfb.sh"
dir=$1
shift
if [ -f "$dir/skipped" ]; then
    echo "skipped: $(cat "$dir/skipped")"
    exit 77
fi
xvfb_attach "$dir/display" || exit 1
export LOOPDECK_WINEPREFIX=$dir/prefix
exec "$@"
