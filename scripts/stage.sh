# The checks of a test stage in scripts/test.d, sourced by the stage:
#
#   pass TEXT     counts a check that held and says so ("ok: TEXT")
#   fail TEXT     counts one that did not ("FAILED: TEXT")
#   finish [NAME] prints the closing "[NAME: ]P passed, F failed" line and ends
#                 the stage: its exit code says whether every check held.
#   stage_work NAME
#                 makes the stage's scratch folder, $work, with $wineprefix for
#                 a Wine prefix in it; both go when the stage ends, the Wine
#                 server of the prefix first.
passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok: $1"; }
fail() { failed=$((failed + 1)); echo "FAILED: $1"; }
finish() {
    echo "${1:+$1: }$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
}

stage_work() {
    work=$(mktemp -d "/tmp/loopdeck-$1-stage.XXXXXX")
    wineprefix=$work/wine
    trap stage_cleanup EXIT
}
stage_cleanup() {
    if [ -d "$wineprefix" ]; then
        WINEPREFIX=$wineprefix PATH="/usr/lib/wine:$PATH" wineserver -k 2>/dev/null || true
    fi
    rm -rf "$work"
}
