# The checks of a test script that CTest runs, sourced by the script:
#
#   pass TEXT        says that a check held ("ok: TEXT")
#   fail TEXT        says that one did not ("FAILED: TEXT"); the script fails
#   checks_done      ends the script: exit 0 when no check failed
#   scratch NAME     makes the script's scratch folder, $work, with $wineprefix
#                    for a Wine prefix in it; both go when the script ends, the
#                    Wine server of the prefix first
#
# CTest counts the tests; a script says which of its checks failed, and its
# exit code is its result.
CHECKS_FAILED=
pass() { echo "ok: $1"; }
fail() { CHECKS_FAILED=1; echo "FAILED: $1"; }
checks_done() {
    [ -z "$CHECKS_FAILED" ]
    exit
}

scratch() {
    work=$(mktemp -d "/tmp/loopdeck-$1.XXXXXX")
    wineprefix=$work/wine
    trap scratch_cleanup EXIT
}
scratch_cleanup() {
    if [ -d "$wineprefix" ]; then
        WINEPREFIX=$wineprefix PATH="/usr/lib/wine:$PATH" wineserver -k 2>/dev/null || true
    fi
    rm -rf "$work"
}
