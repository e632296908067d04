#!/usr/bin/env bash
# The loopdeck-ws tool as users run it, natively and as a Windows program
# under Wine (a CTest test of each build):
#
#   tests/tool/loopdeck_ws.sh native TOOL      the commands natively
#   tests/tool/loopdeck_ws.sh posix TOOL       devices, links and permissions
#   tests/tool/loopdeck_ws.sh windows TOOL.exe the commands under Wine, in the
#                                              prefix LOOPDECK_WINEPREFIX names
#                                              (a fresh one otherwise)
set -uo pipefail
LOOPDECK_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$LOOPDECK_ROOT"
source tests/support/checks.sh

case ${1:-}:${2:-} in
native:?* | posix:?* | windows:?*) mode=$1 tool=$2 ;;
*)
    echo "usage: tests/tool/loopdeck_ws.sh native|posix|windows TOOL" >&2
    exit 2
    ;;
esac
[ -f "$tool" ] || { echo "FAILED: $tool is not built"; exit 1; }
native_tool=$tool
windows_tool=$tool

scratch ws
tool_prefix=${LOOPDECK_WINEPREFIX:-$wineprefix}

# The test files.
printf '*144\n**145\n***17,112\n65,1,400,300,120\n65,0,400,300,500\n***,113\n1,1,-20,300,80\n' \
    >"$work/unix.ws"
printf '*144\r\n**145\r\n***17,112\r\n65,1,400,300,120\r\n65,0,400,300,500\r\n***113\r\n1,1,-20,300,80\r\n' \
    >"$work/expected.ws"
printf '// hand-edited\r\n*20 junk\r\n***17\r\n65,x,5,5,5\r\n65,1\r\n' >"$work/edited.ws"
printf 'keep me\r\n' >"$work/old.ws"
printf '*20 \033[31mjunk\r\n' >"$work/escape.ws"
{ printf '***17\r\n65,1,'; head -c 300000 /dev/zero | tr '\0' '0'; printf '7\r\n'; } >"$work/long.ws"
printf '\xef\xbb\xbf*20\r\n' >"$work/bom.ws"
printf '\xff\xfe*\x002\x000\x00\r\x00\n\x00' >"$work/utf16.ws"
mkdir -p "$work/folder.ws"
# Attributes by hand, in UTF-16 with blanks, and their canonical form.
{ printf '\xff\xfe'; printf '***17 ; repeat = 3 ;name= Caf\xc3\xa9 \xe2\x98\xba ;speed=0150\r\n65,1\r\n' |
    iconv -f UTF-8 -t UTF-16LE; } >"$work/attributes.ws"
printf '*144\r\n**145\r\n***17;name=Caf\xc3\xa9 \xe2\x98\xba;repeat=3;speed=150\r\n65,1,0,0,0\r\n' \
    >"$work/attributes-expected.ws"
printf '***17;repeat=3x;colour=red;speed=200\r\n' >"$work/attributes-edited.ws"
# Moves and wheel turns among the keys, by hand, and as Save writes them.
printf '***112\n 0,0,100,100,60\n65,1,140,100,90\n0,1,140,100,50,-120 notch\n0,5,1\n65,0,140,100,590\n' \
    >"$work/pointer.ws"
printf '*144\r\n**145\r\n***112\r\n0,0,100,100,60\r\n65,1,140,100,90\r\n0,1,140,100,50,-120\r\n65,0,140,100,590\r\n' \
    >"$work/pointer-expected.ws"

# run_tool KIND ARGS...: runs the native tool (KIND=native) or the Windows one
# under Wine (KIND=windows, paths given as Z:\...); sets out, err and status.
run_tool() {
    local kind=$1
    shift
    if [ "$kind" = native ]; then
        "$native_tool" "$@" >"$work/out" 2>"$work/err"
        status=$?
    else
        LOOPDECK_WINEPREFIX=$tool_prefix scripts/wine-run "$windows_tool" "$@" >"$work/out" 2>"$work/err"
        status=$?
    fi
    # Windows programs end their text lines with CR LF.
    out=$(tr -d '\r' <"$work/out")
    err=$(tr -d '\r' <"$work/err")
}

# The path as the tool sees it: as it is natively, Z:\... under Wine.
path_for() {
    if [ "$1" = native ]; then echo "$2"; else echo "Z:${2//\//\\}"; fi
}

tool_checks() {
    local kind=$1 p
    p() { path_for "$kind" "$1"; }

    run_tool "$kind" --version
    [ "$status" -eq 0 ] && [[ $out =~ ^loopdeck-ws\ [0-9] ]] &&
        pass "$kind: --version" || fail "$kind: --version (exit $status: $out)"

    run_tool "$kind" --help
    [ "$status" -eq 0 ] && [[ $out == *"normalize IN OUT"* ]] &&
        pass "$kind: --help" || fail "$kind: --help (exit $status)"

    run_tool "$kind" frobnicate x
    [ "$status" -eq 2 ] && [[ $err == *"unknown command"*usage:* ]] && [ -z "$out" ] &&
        pass "$kind: unknown command is a usage error" || fail "$kind: unknown command (exit $status: $err)"

    run_tool "$kind" normalize "$(p "$work/unix.ws")"
    [ "$status" -eq 2 ] && [[ $err == *usage:* ]] &&
        pass "$kind: normalize without OUT is a usage error" || fail "$kind: normalize without OUT (exit $status)"

    rm -f "$work/out-$kind.ws"
    run_tool "$kind" normalize "$(p "$work/unix.ws")" "$(p "$work/out-$kind.ws")"
    [ "$status" -eq 0 ] && cmp -s "$work/out-$kind.ws" "$work/expected.ws" &&
        pass "$kind: normalize reads LF line ends and writes CR LF" ||
        fail "$kind: normalize LF file (exit $status: $err)"

    run_tool "$kind" normalize "$(p "$work/out-$kind.ws")" "$(p "$work/again-$kind.ws")"
    [ "$status" -eq 0 ] && cmp -s "$work/again-$kind.ws" "$work/expected.ws" &&
        pass "$kind: normalizing a normalized file changes nothing" ||
        fail "$kind: normalize twice (exit $status: $err)"

    cp "$work/old.ws" "$work/keep-$kind.ws"
    run_tool "$kind" normalize "$(p "$work/missing.ws")" "$(p "$work/keep-$kind.ws")"
    [ "$status" -ne 0 ] && [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] && [[ $err == *missing.ws:* ]] &&
        cmp -s "$work/keep-$kind.ws" "$work/old.ws" &&
        pass "$kind: an IN that cannot be opened leaves OUT as it was" ||
        fail "$kind: missing IN (exit $status: $err)"

    run_tool "$kind" normalize "$(p "$work/unix.ws")" "$(p "$work/no/such/folder.ws")"
    [ "$status" -ne 0 ] && [[ $err == *folder.ws:* ]] &&
        pass "$kind: an OUT that cannot be written is named with the reason" ||
        fail "$kind: unwritable OUT (exit $status: $err)"

    run_tool "$kind" check "$(p "$work/unix.ws")"
    [ "$status" -eq 0 ] && [[ $out == *"setup key 144, clean key 145, 2 macros, 3 events"* ]] &&
        pass "$kind: check of a clean file exits 0 with its summary" ||
        fail "$kind: check clean file (exit $status: $out)"

    run_tool "$kind" check "$(p "$work/edited.ws")"
    [ "$status" -eq 1 ] && [[ $out == *"edited.ws:2: the text after the setup key"* ]] &&
        [[ $out == *"edited.ws:4: field 2 (direction) has no digits"* ]] &&
        [[ $out == *"setup key 20, clean key 145, 1 macro, 2 events; 2 lines not used whole"* ]] &&
        pass "$kind: check names each line not used whole and exits 1" ||
        fail "$kind: check edited file (exit $status: $out)"

    run_tool "$kind" check "$(p "$work/missing.ws")"
    [ "$status" -eq 2 ] && [[ $err == *missing.ws:* ]] &&
        pass "$kind: check of a missing file exits 2" || fail "$kind: check missing (exit $status: $err)"

    run_tool "$kind" check "$(p "$work/escape.ws")"
    [ "$status" -eq 1 ] && [[ $out == *'"\x20\x1B[31mjunk"'* || $out == *'" \x1B[31mjunk"'* ]] &&
        ! grep -q $'\033' "$work/out" &&
        pass "$kind: check escapes control bytes in its notes" || fail "$kind: check escapes (exit $status: $out)"

    run_tool "$kind" check "$(p "$work/long.ws")"
    [ "$status" -eq 1 ] && [[ $out == *"... (300006 bytes)"* ]] &&
        [ "$(sed -n 3p <<<"$out" | wc -c)" -lt 260 ] &&
        [[ $out == *"1 macro, 1 event;"* ]] &&
        pass "$kind: check shows 200 bytes of a long line with its length" ||
        fail "$kind: check long line (exit $status: $(head -c 300 <<<"$out"))"

    run_tool "$kind" normalize "$(p "$work/long.ws")" "$(p "$work/long-$kind.ws")"
    [ "$status" -eq 0 ] && [ "$(cat "$work/long-$kind.ws")" = $'*144\r\n**145\r\n***17\r\n65,1,7,0,0\r' ] &&
        pass "$kind: a long line reads as it would held whole" || fail "$kind: normalize long line (exit $status: $err)"

    run_tool "$kind" check "$(p "$work/bom.ws")"
    [ "$status" -eq 0 ] && [[ $out == *"setup key 20,"* ]] &&
        pass "$kind: a UTF-8 byte order mark is skipped" || fail "$kind: BOM (exit $status: $out)"

    run_tool "$kind" check "$(p "$work/utf16.ws")"
    [ "$status" -eq 0 ] && [[ $out == *"setup key 20,"* ]] &&
        pass "$kind: UTF-16 is read" || fail "$kind: UTF-16 (exit $status: $out)"

    run_tool "$kind" normalize "$(p "$work/attributes.ws")" "$(p "$work/attributes-$kind.ws")"
    [ "$status" -eq 0 ] && cmp -s "$work/attributes-$kind.ws" "$work/attributes-expected.ws" &&
        pass "$kind: normalize writes a macro's attributes in their canonical form" ||
        fail "$kind: normalize attributes (exit $status: $err)"

    run_tool "$kind" check "$(p "$work/attributes-edited.ws")"
    [ "$status" -eq 1 ] &&
        [[ $out == *'attributes-edited.ws:1: repeat "3x" has other text after its number, so it is ignored; unknown attribute "colour" is ignored'* ]] &&
        pass "$kind: check explains the attributes it ignores" ||
        fail "$kind: check attributes (exit $status: $out)"

    run_tool "$kind" normalize "$(p "$work/pointer.ws")" "$(p "$work/pointer-$kind.ws")"
    [ "$status" -eq 0 ] && cmp -s "$work/pointer-$kind.ws" "$work/pointer-expected.ws" &&
        pass "$kind: normalize keeps move and wheel lines with their offsets" ||
        fail "$kind: normalize moves and wheel (exit $status: $err)"

    run_tool "$kind" check "$(p "$work/pointer.ws")"
    [ "$status" -eq 1 ] &&
        [[ $out == *'pointer.ws:4: the text after field 6, "notch", is ignored'* ]] &&
        [[ $out == *'pointer.ws:5: field 2 (kind) 5 is no kind of move or wheel line'* ]] &&
        [[ $out == *'1 macro, 3 events and 1 move; 2 lines not used whole'* ]] &&
        pass "$kind: check counts wheel turns as events and moves on their own" ||
        fail "$kind: check moves and wheel (exit $status: $out)"

    run_tool "$kind" check "$(p "$work/folder.ws")"
    [ "$status" -eq 2 ] && [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] && [[ $err == *folder.ws:* ]] &&
        pass "$kind: a folder is refused at once" || fail "$kind: folder (exit $status: $err)"

    cp "$work/old.ws" "$work/locked-$kind.ws"
    chmod a-w "$work/locked-$kind.ws"
    run_tool "$kind" normalize "$(p "$work/unix.ws")" "$(p "$work/locked-$kind.ws")"
    [ "$status" -eq 2 ] && [[ $err == *"locked-$kind.ws: the file is read-only"* ]] &&
        cmp -s "$work/locked-$kind.ws" "$work/old.ws" &&
        pass "$kind: a read-only file is refused, also for root" ||
        fail "$kind: read-only OUT (exit $status: $err)"
}

# Devices, links and permissions: the native tool only. Permission cases run
# as nobody, since root may write anything; the tool is copied where nobody
# can reach it, as a clone may sit in a folder that nobody cannot enter.
posix_checks() {
    run_tool native check /dev/zero
    [ "$status" -eq 2 ] && [[ $err == *"/dev/zero: not a regular file"* ]] &&
        pass "native: a device is refused at once" || fail "native: /dev/zero (exit $status: $err)"

    "$native_tool" check "$work/unix.ws" >/dev/full 2>"$work/err"
    status=$?
    [ "$status" -eq 2 ] && [ "$(wc -l <"$work/err")" -eq 1 ] &&
        pass "native: a failed write of the output exits 2" || fail "native: /dev/full (exit $status)"

    # Notes for 300,000 lines do not fit in 60 MB of address space.
    awk 'BEGIN { for (i = 0; i < 300000; i++) printf "x%0100d\r\n", i }' >"$work/notes.ws"
    (ulimit -v 60000; "$native_tool" check "$work/notes.ws" >/dev/null 2>"$work/err")
    status=$?
    [ "$status" -eq 2 ] && [ "$(wc -l <"$work/err")" -eq 1 ] && grep -q 'out of memory' "$work/err" &&
        pass "native: running out of memory exits 2 with one line" ||
        fail "native: out of memory (exit $status: $(head -c 200 "$work/err"))"

    cp "$work/old.ws" "$work/real.ws"
    ln -s real.ws "$work/link.ws"
    run_tool native normalize "$work/unix.ws" "$work/link.ws"
    [ "$status" -eq 0 ] && [ -L "$work/link.ws" ] && cmp -s "$work/real.ws" "$work/expected.ws" &&
        pass "native: saving through a link writes the file it names" ||
        fail "native: save through a link (exit $status: $err)"

    local jail=$work/as-nobody
    mkdir -p "$jail/bin" "$jail/fixed" "$jail/own"
    cp "$native_tool" "$jail/bin/"
    cp "$work/unix.ws" "$jail/in.ws"
    chmod 755 "$work" "$jail" "$jail/bin" "$jail/fixed"
    chmod 644 "$jail/in.ws"
    chown nobody:nogroup "$jail/own"
    as_nobody() {
        setpriv --reuid=nobody --regid=nogroup --clear-groups "$jail/bin/loopdeck-ws" "$@" \
            >"$work/out" 2>"$work/err"
        status=$?
        err=$(cat "$work/err")
    }

    # A folder that refuses new files, with a file in it that nobody may write.
    cp "$work/old.ws" "$jail/fixed/theirs.ws"
    chown nobody:nogroup "$jail/fixed/theirs.ws"
    local inode
    inode=$(stat -c %i "$jail/fixed/theirs.ws")
    as_nobody normalize "$jail/in.ws" "$jail/fixed/theirs.ws"
    [ "$status" -eq 0 ] && cmp -s "$jail/fixed/theirs.ws" "$work/expected.ws" &&
        [ "$(stat -c %i "$jail/fixed/theirs.ws")" = "$inode" ] && [ "$(ls "$jail/fixed")" = theirs.ws ] &&
        pass "nobody: a writable file in a folder that refuses new files is written in place" ||
        fail "nobody: in place (exit $status: $err)"

    # The same folder, and a file that nobody may not write either.
    cp "$work/old.ws" "$jail/fixed/roots.ws"
    as_nobody normalize "$jail/in.ws" "$jail/fixed/roots.ws"
    [ "$status" -eq 2 ] && [[ $err == *"roots.ws: Permission denied"* ]] &&
        cmp -s "$jail/fixed/roots.ws" "$work/old.ws" &&
        pass "nobody: a file nobody may write is left as it was" ||
        fail "nobody: refused (exit $status: $err)"

    # Nobody's own read-only file in nobody's own folder.
    cp "$work/old.ws" "$jail/own/mine.ws"
    chown nobody:nogroup "$jail/own/mine.ws"
    chmod 444 "$jail/own/mine.ws"
    as_nobody normalize "$jail/in.ws" "$jail/own/mine.ws"
    [ "$status" -eq 2 ] && [[ $err == *"mine.ws: the file is read-only"* ]] &&
        cmp -s "$jail/own/mine.ws" "$work/old.ws" &&
        pass "nobody: its own read-only file is refused" || fail "nobody: read-only (exit $status: $err)"

    # And a plain replacement keeps the file's mode.
    chmod 640 "$jail/own/mine.ws"
    as_nobody normalize "$jail/in.ws" "$jail/own/mine.ws"
    [ "$status" -eq 0 ] && cmp -s "$jail/own/mine.ws" "$work/expected.ws" &&
        [ "$(stat -c %a:%U "$jail/own/mine.ws")" = 640:nobody ] && [ "$(ls "$jail/own")" = mine.ws ] &&
        pass "nobody: a replaced file keeps its mode and owner" || fail "nobody: replace (exit $status: $err)"
}

case $mode in
native) tool_checks native ;;
windows)
    # A program that this machine cannot run (a 32-bit one) is skipped.
    LOOPDECK_WINEPREFIX=$tool_prefix scripts/wine-run "$windows_tool" --version >"$work/out" 2>&1
    [ $? -ne 77 ] || { cat "$work/out"; exit 77; }
    ;;&
posix) posix_checks ;;
windows) tool_checks windows ;;
esac
checks_done
