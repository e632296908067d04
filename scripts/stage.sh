# The checks of a test stage in scripts/test.d, sourced by the stage:
#
#   pass TEXT     counts a check that held and says so ("ok: TEXT")
#   fail TEXT     counts one that did not ("FAILED: TEXT")
#   finish [NAME] prints the closing "[NAME: ]P passed, F failed" line and ends
#                 the stage: its exit code says whether every check held.
passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok: $1"; }
fail() { failed=$((failed + 1)); echo "FAILED: $1"; }
finish() {
    echo "${1:+$1: }$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
}
