#!/usr/bin/env bash
# Prints the CPU share that a hotkey pick costs while it waits for a key:
# starts loopdeck.exe (x86_64) under Wine on a private display, clicks the
# setup key's "..." button, and reads the CPU time of the loopdeck.exe process
# and of the prefix's wineserver (which answers key-state queries) over
# SECONDS of the prompt. A figure script, not a test.
#
#   tests/win32/pick-cpu.sh [EXE] [SECONDS]   (defaults: the windows-x64 build, 10 s)
set -uo pipefail
source "$(dirname "$0")/../wine/harness.sh"

EXE=${1:-$WIN64_BUILD/app/loopdeck.exe}
SPAN=${2:-10}
harness_require_builds tests/wine/loopdeck-driver.exe
harness_init pick-cpu || exit 1

wine_start loopdeck "$EXE"
wait_for "Loopdeck's dialog appears" 30 driver find || exit 1
driver click 1002 # IDC_PICK_SETUP
wait_output "the caption prompts" 10 "Press any key ......" driver caption || exit 1

server_pid=
for pid in $(pgrep -x wineserver64; pgrep -x wineserver); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then
        server_pid=$pid
        break
    fi
done
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
pid=${HARNESS_PID[loopdeck]}
l0=$(ticks "$pid") s0=$([ -n "$server_pid" ] && ticks "$server_pid" || echo 0) t0=$EPOCHREALTIME
sleep "$SPAN"
l1=$(ticks "$pid") s1=$([ -n "$server_pid" ] && ticks "$server_pid" || echo 0) t1=$EPOCHREALTIME
[ "$(driver caption)" = "Press any key ......" ] || {
    echo "the pick ended before the span was over" >&2
    exit 1
}
awk -v l=$((l1 - l0)) -v s=$((s1 - s0)) -v hz="$(getconf CLK_TCK)" -v a="$t0" -v b="$t1" \
    -v load="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
        w = b - a
        printf "pick waiting %.1f s (load average %s): loopdeck.exe %.1f%% of a core, wineserver %.1f%%\n",
               w, load, 100 * l / hz / w, 100 * s / hz / w }'
