#!/usr/bin/env bash
# The Windows download as a user gets it, from the zip that scripts/package
# wrote into DIST (the fixture that CTest runs first):
#
#   tests/package/windows_zip.sh build DIST
#        scripts/package --dist DIST (the fixture's setup): it writes the zip
#        and names it on its last line
#   tests/package/windows_zip.sh contents DIST
#        its listing, SHA256SUMS against its files, the text files, and for
#        every exe its architecture, that it carries no symbols and that it
#        imports Windows' own DLLs only; then that the version resource of
#        both loopdeck.exe, x64/loopdeck-ws.exe --version under Wine, the
#        native tool's (when it is built) and the zip's name all give the
#        project() version of CMakeLists.txt
#   tests/package/windows_zip.sh x86 DIST
#        x86/loopdeck-ws.exe --version under Wine: skipped (exit 77) where
#        this machine does not run 32-bit programs
#
# Wine runs in the prefix that LOOPDECK_WINEPREFIX names (a fresh one
# otherwise).
set -uo pipefail
LOOPDECK_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$LOOPDECK_ROOT" || exit 1
source scripts/lib.sh
source tests/support/checks.sh

case ${1:-}:${2:-} in
build:?*)
    rm -rf "$2"
    log=$(mktemp)
    bash scripts/package --dist "$2" >"$log" 2>&1
    status=$?
    last=$(tail -n 1 "$log")
    cat "$log"
    rm -f "$log"
    [ "$status" -eq 0 ] && [ "$last" = "$(cd "$2" && pwd)/$(basename "$last")" ] && [ -f "$last" ] &&
        [[ $last == */loopdeck-*-windows.zip ]] && exit 0
    echo "FAILED: scripts/package (exit $status) did not name the zip it wrote on its last line"
    exit 1
    ;;
contents:?* | x86:?*) mode=$1 dist=$2 ;;
*)
    echo "usage: tests/package/windows_zip.sh build|contents|x86 DIST" >&2
    exit 2
    ;;
esac

scratch package
tool_prefix=${LOOPDECK_WINEPREFIX:-$wineprefix}

version=$(sed -n 's/^project(Loopdeck VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || {
    fail "CMakeLists.txt: no project() version MAJOR.MINOR.PATCH found (got \"$version\")"
    checks_done
}
# The version resource holds four numbers: the project version and a 0.
file_version=$version.0

zip=$dist/loopdeck-$version-windows.zip
[ -f "$zip" ] || {
    ls -la "$dist" 2>/dev/null
    fail "scripts/package did not write $zip"
    checks_done
}
unpacked=$work/unpacked
mkdir -p "$unpacked"
unzip -q "$zip" -d "$unpacked" || fail "the zip does not unpack"

if [ "$mode" = x86 ]; then
    why=$(kernel_runs_32bit_why_not)
    if [ -n "$why" ]; then
        echo "skipped: $why"
        exit 77
    fi
    out=$(LOOPDECK_WINEPREFIX=$tool_prefix timeout 600 scripts/wine-run "$unpacked/x86/loopdeck-ws.exe" \
        --version 2>"$work/wine.err" | tr -d '\r')
    [ "$out" = "loopdeck-ws $version" ] && pass "x86/loopdeck-ws.exe --version under Wine says $version" ||
        fail "x86/loopdeck-ws.exe --version under Wine says [$out], wanted [loopdeck-ws $version] $(tail -n 3 "$work/wine.err")"
    checks_done
fi

# --- The listing and the sums -------------------------------------------------

expected_listing=$(printf '%s\n' LICENSE.txt README.txt SHA256SUMS x64/loopdeck-ws.exe \
    x64/loopdeck.exe x86/loopdeck-ws.exe x86/loopdeck.exe | LC_ALL=C sort)
listing=$(unzip -Z1 "$zip" | LC_ALL=C sort)
[ "$listing" = "$expected_listing" ] && pass "the zip holds exactly the programs, the texts and SHA256SUMS" ||
    fail "the zip holds [$(echo $listing)], wanted [$(echo $expected_listing)]"

unzip -tq "$zip" >/dev/null 2>&1 && pass "the zip's own CRCs are right" || fail "unzip -t finds damage"

if [ -f "$unpacked/SHA256SUMS" ]; then
    (cd "$unpacked" && sha256sum -c --strict --quiet SHA256SUMS) >"$work/sums.log" 2>&1 &&
        pass "sha256sum -c SHA256SUMS accepts every file it names" ||
        fail "sha256sum -c SHA256SUMS: $(tr '\n' ' ' <"$work/sums.log")"
    # Every file but the list itself is named once, so nothing in the zip goes unchecked.
    summed=$(sed 's/^[0-9a-f]\{64\}  //' "$unpacked/SHA256SUMS" | LC_ALL=C sort)
    [ "$summed" = "$(grep -vx SHA256SUMS <<<"$expected_listing")" ] &&
        pass "SHA256SUMS names every other file of the zip once" ||
        fail "SHA256SUMS names [$(echo $summed)]"
else
    fail "the zip has no SHA256SUMS"
fi

# --- The texts ----------------------------------------------------------------

# same_text_crlf SHIPPED SOURCE: SHIPPED is SOURCE with CR LF line ends.
same_text_crlf() {
    [ -f "$1" ] && [ "$(grep -c $'\r$' "$1")" -eq "$(wc -l <"$1")" ] &&
        cmp -s <(tr -d '\r' <"$1") "$2"
}
same_text_crlf "$unpacked/README.txt" packaging/windows/README.txt && pass "README.txt is the users' README with CR LF line ends" ||
    fail "README.txt is not packaging/windows/README.txt with CR LF line ends"
same_text_crlf "$unpacked/LICENSE.txt" LICENSE && grep -q '^MIT License' "$unpacked/LICENSE.txt" &&
    pass "LICENSE.txt is the MIT licence with CR LF line ends" ||
    fail "LICENSE.txt is not LICENSE with CR LF line ends"

# --- The programs ---------------------------------------------------------------

# The DLLs that every Windows since 7 carries in its system folder and that a
# program of this kind may reasonably use. The GCC runtime (libgcc_s_*,
# libstdc++-6, libwinpthread-1) is linked in and must not appear.
windows_dlls=(advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll gdi32.dll imm32.dll kernel32.dll
    msvcrt.dll ntdll.dll ole32.dll oleaut32.dll shell32.dll shlwapi.dll user32.dll uxtheme.dll
    version.dll winmm.dll ws2_32.dll)

# check_exe FOLDER FORMAT TRIPLE NAME
check_exe() {
    local folder=$1 format=$2 triple=$3 name=$4
    local exe=$unpacked/$folder/$name dll header symbols sections imports foreign=
    [ -f "$exe" ] || {
        fail "$folder/$name is missing"
        return
    }
    # Read whole before matching: grep -q stopping early would fail the pipe.
    header=$("$triple-objdump" -f "$exe" 2>&1)
    grep -q "file format $format\$" <<<"$header" && pass "$folder/$name is a $format program" ||
        fail "$folder/$name is not $format: $(grep -o 'file format .*' <<<"$header")"

    symbols=$("$triple-nm" "$exe" 2>&1)
    sections=$("$triple-objdump" -h "$exe" 2>&1)
    grep -q 'no symbols' <<<"$symbols" && ! grep -q '\.debug' <<<"$sections" &&
        pass "$folder/$name is stripped" || fail "$folder/$name carries symbols or debug sections"

    imports=$("$triple-objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
    for dll in $imports; do
        [[ " ${windows_dlls[*]} " == *" $dll "* ]] || foreign="$foreign $dll"
    done
    # kernel32 is where every program starts: without it the import table is lost.
    if [ -z "$foreign" ] && grep -qx kernel32.dll <<<"$imports"; then
        pass "$folder/$name imports Windows' own DLLs only ($(echo $imports))"
    else
        fail "$folder/$name imports [$(echo $imports)]; not Windows' own:${foreign:- (none, but no kernel32.dll)}"
    fi
}
for name in loopdeck.exe loopdeck-ws.exe; do
    check_exe x86 pei-i386 i686-w64-mingw32 "$name"
    check_exe x64 pei-x86-64 x86_64-w64-mingw32 "$name"
done

# --- One version everywhere -----------------------------------------------------

# check_version_resource FOLDER TRIPLE: the fixed numbers and the strings of
# loopdeck.exe's version resource, read back from the exe itself.
check_version_resource() {
    local folder=$1 triple=$2 rc numbers
    rc=$("$triple-windres" -i "$unpacked/$folder/loopdeck.exe" -O rc 2>&1 | tr -d '\r')
    numbers=${file_version//./, }
    if grep -qx " FILEVERSION $numbers" <<<"$rc" && grep -qx " PRODUCTVERSION $numbers" <<<"$rc" &&
        grep -q "VALUE \"FileVersion\", \"$file_version\"\$" <<<"$rc" &&
        grep -q "VALUE \"ProductVersion\", \"$version\"\$" <<<"$rc"; then
        pass "$folder/loopdeck.exe's version resource says $version ($file_version)"
    else
        fail "$folder/loopdeck.exe's version resource, wanted $version: $(grep -E 'VERSION |Version"' <<<"$rc" | tr -s ' \n' ' ')"
    fi
}
check_version_resource x86 i686-w64-mingw32
check_version_resource x64 x86_64-w64-mingw32

out=$(LOOPDECK_WINEPREFIX=$tool_prefix timeout 600 scripts/wine-run "$unpacked/x64/loopdeck-ws.exe" \
    --version 2>"$work/wine.err" | tr -d '\r')
[ "$out" = "loopdeck-ws $version" ] && pass "x64/loopdeck-ws.exe --version under Wine says $version" ||
    fail "x64/loopdeck-ws.exe --version under Wine says [$out], wanted [loopdeck-ws $version] $(tail -n 3 "$work/wine.err")"

native_tool=${LOOPDECK_NATIVE_TOOL:-build/native/tools/loopdeck-ws}
if [ -x "$native_tool" ]; then
    out=$("$native_tool" --version 2>&1)
    [ "$out" = "loopdeck-ws $version" ] && pass "the native loopdeck-ws --version says $version" ||
        fail "the native loopdeck-ws --version says [$out], wanted [loopdeck-ws $version]"
fi

checks_done
