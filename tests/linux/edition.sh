#!/usr/bin/env bash
# The Linux edition as a user gets it, each case a CTest test of the native
# build:
#
#   tests/linux/edition.sh CASE BUILD
#     no-display     the refusal without a display, and --version
#     window-tests   the window tests through Qt's X11 platform on a private
#                    Xvfb (CTest runs them on the offscreen platform as well)
#     program        the program on a private Xvfb: start-up, one copy per
#                    display, a worksheet handed over, the pick caption, a
#                    screenshot (left in BUILD/linux-edition.png), SIGTERM
#     no-xtest       the refusal of a display without XTEST
#     tray           the window tests of the tray icon (TrayTest) through Qt's
#                    X11 platform on a private Xvfb and a session bus of their
#                    own, where the test offers a tray; skipping fails here
#     install        `cmake --install`: the files, the man pages against
#                    --help, the desktop entry and the MIME type
#     deb            the Debian package from `cpack -G DEB`, checked with
#                    dpkg-deb -c and -I and passed by lintian without errors
#                    or warnings
#     no-qt          a configure without Qt stops with a message that names
#                    what is missing
set -uo pipefail
LOOPDECK_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$LOOPDECK_ROOT"
source tests/support/checks.sh
source tests/support/xvfb.sh

case ${1:-}:${2:-} in
no-display:?* | window-tests:?* | program:?* | no-xtest:?* | install:?* | deb:?* | no-qt:?* | tray:?*) ;;
*)
    echo "usage: tests/linux/edition.sh no-display|window-tests|program|no-xtest|install|deb|no-qt|tray BUILD" >&2
    exit 2
    ;;
esac
case_name=$1
build=$2
program=$build/app/linux/loopdeck
tests=$build/tests/qt/loopdeck_qt_tests
version=$(sed -nE 's/^project\(Loopdeck VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)

scratch linux
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    xvfb_stop
    scratch_cleanup
}
trap cleanup EXIT

# The program's own socket folder, so that a copy on the caller's display
# is not disturbed; and Qt's platform chosen by each case.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The worksheet the program remembers stays here, not in the user's settings.
export XDG_CONFIG_HOME=$work/config
unset QT_QPA_PLATFORM

if [ ! -x "$program" ] || [ ! -x "$tests" ]; then
    fail "$program or $tests is missing: build the native preset with Qt 6 and the X libraries"
    checks_done
fi

# start_xvfb [XVFB-ARGS...]: a private Xvfb (one at a time); sets display.
start_xvfb() {
    xvfb_stop
    XVFB_LOG=$work/xvfb.log xvfb_start -- "$@" || return 1
    display=$DISPLAY
}

# until_true SECONDS COMMAND...: polls the command until it succeeds.
until_true() {
    local tenths=$(($1 * 10)) i
    shift
    for ((i = 0; i < tenths; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# The number of visible top-level windows titled exactly "Loopdeck".
loopdeck_windows() { xdotool search --onlyvisible --name '^Loopdeck$' 2>/dev/null | wc -l; }
windows_are() { [ "$(loopdeck_windows)" -eq "$1" ]; }
ended() { ! kill -0 "$1" 2>/dev/null; }

case_no_display() {
    env -u DISPLAY "$program" >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -ne 0 ] && [ "$(grep -vc '^ALSA' "$work/err")" -eq 1 ] && grep -q 'X display' "$work/err" &&
        pass "without a display: one message on stderr, exit $status" ||
        fail "without a display (exit $status: $(cat "$work/err"))"

    "$program" --version >"$work/out" 2>&1
    [ "$(cat "$work/out")" = "loopdeck $version" ] && pass "--version says $version" ||
        fail "--version: $(cat "$work/out")"
}

case_window_tests() {
    start_xvfb || { fail "Xvfb did not start"; return; }
    echo "   display $display"
    QT_QPA_PLATFORM=xcb "$tests" --gtest_color=no >"$work/tests.log" 2>&1
    status=$?
    grep -E '^\[  (PASSED|FAILED)  \]' "$work/tests.log"
    if [ "$status" -ne 0 ]; then
        grep -B 20 -E '^\[  FAILED  \] .*\([0-9]+ ms\)$' "$work/tests.log" | tail -n 60
        fail "the window tests on the X11 platform exited with status $status"
    fi
}

case_tray() {
    start_xvfb || { fail "Xvfb did not start"; return; }
    # A bus of the test's own: its stand-in StatusNotifierWatcher disturbs
    # no desktop, and no desktop's tray answers in its place.
    dbus-run-session -- env QT_QPA_PLATFORM=xcb "$tests" --gtest_filter='TrayTest.*' --gtest_color=no \
        >"$work/tray.log" 2>&1
    status=$?
    grep -E '^\[  (PASSED|FAILED|SKIPPED) ' "$work/tray.log"
    if [ "$status" -ne 0 ]; then
        grep -B 20 -E '^\[  FAILED  \] .*\([0-9]+ ms\)$' "$work/tray.log" | tail -n 60
        fail "the tray tests exited with status $status"
    elif grep -qE '^\[  SKIPPED \]' "$work/tray.log" || ! grep -qE '^\[  PASSED  \] [1-9]' "$work/tray.log"; then
        grep -m 3 -i 'skipped' "$work/tray.log"
        fail "the tray tests did not run"
    else
        pass "the tray icon's tests with a stand-in StatusNotifierWatcher"
    fi
}

case_program() {
    start_xvfb || { fail "Xvfb did not start"; return; }
    printf '*113\r\n**114\r\n***17,112\r\n65,1,0,0,100\r\n65,0,0,0,100\r\n' >"$work/start.ws"
    "$program" "$work/start.ws" >"$work/first.log" 2>&1 &
    first=$!
    pids+=("$first")
    if until_true 30 windows_are 1; then
        pass "the window shows"
    else
        fail "no window titled Loopdeck ($(tail -n 5 "$work/first.log"))"
        return
    fi
    main_window=$(xdotool search --onlyvisible --name '^Loopdeck$' | head -n 1)
    sleep 0.5 # the first paint
    import -window root "$work/screen.png" && convert "$work/screen.png" -trim +repage "$build/linux-edition.png" &&
        pass "screenshot in $build/linux-edition.png" || fail "screenshot"

    "$program" >"$work/second.log" 2>&1
    status=$?
    [ "$status" -eq 0 ] && windows_are 1 && ! ended "$first" &&
        pass "a second start hands over to the first and ends" ||
        fail "second start (exit $status, $(loopdeck_windows) windows: $(cat "$work/second.log"))"

    "$program" "$work/missing.ws" >"$work/third.log" 2>&1
    status=$?
    # The first copy loads what it is handed as Load does: a file that cannot
    # be read gets the error box.
    [ "$status" -eq 0 ] && until_true 20 windows_are 2 &&
        pass "a worksheet handed to the first copy is loaded there (its error box shows)" ||
        fail "hand-over of a worksheet (exit $status, $(loopdeck_windows) windows)"
    box=$(xdotool search --onlyvisible --name '^Loopdeck$' | grep -vx "$main_window" | head -n 1)
    [ -n "$box" ] && xdotool windowfocus --sync "$box" key Return 2>/dev/null
    until_true 10 windows_are 1 || fail "the error box did not close"

    # The pick: the caption asks for a key until one has come up.
    geometry=$(xdotool getwindowgeometry --shell "$main_window")
    eval "$geometry"
    xdotool windowfocus --sync "$main_window" 2>/dev/null
    pick_at() { xdotool mousemove "$((X + $1))" "$((Y + $2))" click 1; }
    # The setup row's "..." button stands right of the field; look for it along the row.
    caption=
    for dx in 110 120 130 100 140; do
        pick_at "$dx" 20
        if until_true 2 bash -c "[ \"\$(xdotool getwindowname $main_window)\" = 'Press any key ......' ]"; then
            caption=prompt
            break
        fi
    done
    if [ "$caption" = prompt ]; then
        xdotool key F2
        until_true 10 bash -c "[ \"\$(xdotool getwindowname $main_window)\" = Loopdeck ]" &&
            pass "a pick shows \"Press any key ......\" until a key comes up" ||
            fail "the caption stayed $(xdotool getwindowname "$main_window")"
    else
        fail "no pick caption after a click on the setup row's \"...\" button"
    fi

    kill -TERM "$first"
    if until_true 20 ended "$first"; then
        wait "$first"
        status=$?
        [ "$status" -eq 0 ] && windows_are 0 && pass "SIGTERM ends the program without a question" ||
            fail "SIGTERM: exit $status, $(loopdeck_windows) windows"
    else
        fail "SIGTERM did not end the program"
    fi
}

case_no_xtest() {
    # The services refuse it: their message on stderr and in a box on the display.
    if start_xvfb -extension XTEST; then
        DISPLAY=$display "$program" >"$work/refused.out" 2>"$work/refused.err" &
        refused=$!
        pids+=("$refused")
        until_true 30 grep -q XTEST "$work/refused.err" && until_true 10 windows_are 1 &&
            pass "without XTEST: the services' message on stderr and in a box" ||
            fail "without XTEST ($(cat "$work/refused.err"), $(loopdeck_windows) windows)"
        kill "$refused" 2>/dev/null
        wait "$refused" 2>/dev/null
    else
        fail "Xvfb without XTEST did not start"
    fi
}

case_install() {
    stage=$work/stage
    if DESTDIR=$stage cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1; then
        for f in usr/bin/loopdeck usr/bin/loopdeck-ws usr/share/applications/loopdeck.desktop \
            usr/share/mime/packages/loopdeck-worksheet.xml usr/share/icons/hicolor/48x48/apps/loopdeck.png \
            usr/share/icons/hicolor/256x256/apps/loopdeck.png usr/share/icons/hicolor/16x16/status/loopdeck-playing.png \
            usr/share/icons/hicolor/48x48/status/loopdeck-off.png usr/share/doc/loopdeck/copyright \
            usr/share/doc/loopdeck/changelog.gz usr/share/doc/loopdeck/worksheet.md \
            usr/share/man/man1/loopdeck.1.gz usr/share/man/man1/loopdeck-ws.1.gz; do
            [ -e "$stage/$f" ] && pass "installs /$f" || fail "/$f is not installed"
        done
        [ "$("$stage/usr/bin/loopdeck-ws" --version 2>&1)" = "loopdeck-ws $version" ] &&
            pass "the installed loopdeck-ws runs (--version)" || fail "the installed loopdeck-ws does not run"
        # Every option of each program's --help is in its man page.
        for program_name in loopdeck loopdeck-ws; do
            page=$(LC_ALL=C MANWIDTH=80 man -l "$stage/usr/share/man/man1/$program_name.1.gz" 2>&1 | col -b)
            missing=
            for word in $("$stage/usr/bin/$program_name" --help | grep -oE '(^| )(--?[a-z]+|normalize|check)\b' | sort -u); do
                grep -qe "$word" <<<"$page" || missing+=" $word"
            done
            [ -n "$page" ] && [ -z "$missing" ] &&
                pass "man $program_name names every command and option of its --help" ||
                fail "man $program_name lacks$missing"
        done
        desktop-file-validate "$stage/usr/share/applications/loopdeck.desktop" >"$work/desktop.log" 2>&1 &&
            grep -q '^Exec=loopdeck %f$' "$stage/usr/share/applications/loopdeck.desktop" &&
            grep -q '^MimeType=application/x-loopdeck-worksheet;$' "$stage/usr/share/applications/loopdeck.desktop" &&
            pass "the desktop entry is valid, opens %f and names the worksheet type" ||
            fail "desktop entry: $(cat "$work/desktop.log")"
        xmllint --noout "$stage/usr/share/mime/packages/loopdeck-worksheet.xml" &&
            mkdir -p "$work/mime/packages" && cp "$stage/usr/share/mime/packages/loopdeck-worksheet.xml" "$work/mime/packages" &&
            update-mime-database "$work/mime" >/dev/null 2>&1 &&
            grep -q '^60:application/x-loopdeck-worksheet:\*\.ws$' "$work/mime/globs2" &&
            pass "the MIME type's glob outweighs shared-mime-info's own *.ws" || fail "the MIME type's glob"
    else
        fail "cmake --install: $(tail -n 5 "$work/install.log")"
    fi
}

case_deb() {
    if (cd "$build" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1); then
        deb=$(ls "$work"/deb/loopdeck_*.deb 2>/dev/null | head -n 1)
    else
        deb=
    fi
    if [ -z "$deb" ]; then
        fail "cpack -G DEB made no package: $(tail -n 10 "$work/cpack.log")"
        return
    fi
    pass "cpack -G DEB made $(basename "$deb")"
    dpkg-deb -I "$deb" >"$work/info"
    dpkg-deb -c "$deb" >"$work/contents"
    field() { sed -nE "s/^ $1: (.*)/\1/p" "$work/info"; }
    [ "$(field Package)" = loopdeck ] && pass "Package: loopdeck" || fail "Package: $(field Package)"
    [ "$(field Version)" = "$version" ] && pass "Version: $version, the project's" || fail "Version: $(field Version)"
    [[ $(field Maintainer) == *"<"*"@"*">" ]] && pass "Maintainer: $(field Maintainer)" || fail "no Maintainer"
    depends=$(field Depends)
    depends_names=$(tr ',' '\n' <<<"$depends" | sed -E 's/^ *//; s/ .*//')
    missing=
    for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6dbus6 libx11-6 libxi6 libxtst6 \
        libcanberra0 libxcb1; do
        grep -qx "$lib" <<<"$depends_names" || missing+=" $lib"
    done
    [ -z "$missing" ] && pass "Depends names the libraries the program links (${depends:0:60}...)" ||
        fail "Depends lacks$missing: $depends"
    recommends=$(field Recommends)
    [[ $recommends == *libcanberra-pulse* && $recommends == *sound-theme-freedesktop* ]] &&
        pass "Recommends: $recommends" || fail "Recommends: $recommends"
    for f in ./usr/bin/loopdeck ./usr/bin/loopdeck-ws ./usr/share/applications/loopdeck.desktop \
        ./usr/share/mime/packages/loopdeck-worksheet.xml ./usr/share/icons/hicolor/32x32/apps/loopdeck.png \
        ./usr/share/icons/hicolor/256x256/apps/loopdeck.png ./usr/share/icons/hicolor/24x24/status/loopdeck-recording.png \
        ./usr/share/icons/hicolor/32x32/status/loopdeck-off.png ./usr/share/doc/loopdeck/copyright \
        ./usr/share/doc/loopdeck/changelog.gz ./usr/share/man/man1/loopdeck.1.gz ./usr/share/man/man1/loopdeck-ws.1.gz; do
        grep -q " $f\$" "$work/contents" && pass "the package holds $f" || fail "the package lacks $f"
    done
    unexpected=$(awk '{print $6}' "$work/contents" | grep -vE '^\./(usr/?|usr/(bin|share)/?.*)$' | head -n 3)
    [ -z "$unexpected" ] && ! grep -qE 'loopdeck_qt_tests|probe|\.a$|/include/' "$work/contents" &&
        pass "the package holds nothing else (no tests or headers)" || fail "the package also holds: $unexpected"
    dpkg-deb -x "$deb" "$work/root"
    license=LICENSE
    cmp -s "$work/root/usr/share/doc/loopdeck/copyright" "$license" &&
        pass "the copyright file is the project's licence ($license)" || fail "the copyright file differs from $license"
    [ "$("$work/root/usr/bin/loopdeck" --version 2>&1)" = "loopdeck $version" ] &&
        pass "the packaged program runs (--version)" || fail "the packaged program does not run"
    file "$work/root/usr/bin/loopdeck" | grep -q 'stripped' && ! file "$work/root/usr/bin/loopdeck" | grep -q 'not stripped' &&
        pass "the packaged program is stripped" || fail "the packaged program is not stripped"
    # The changelog: Debian's format, newest entry the package's own version.
    zcat "$work/root/usr/share/doc/loopdeck/changelog.gz" >"$work/changelog"
    if dpkg-parsechangelog -l "$work/changelog" -S Version >"$work/changelog-version" 2>&1; then
        [ "$(cat "$work/changelog-version")" = "$version" ] &&
            pass "changelog.gz parses, its newest entry is $version" ||
            fail "changelog.gz's newest entry is $(cat "$work/changelog-version"), the package $version"
    else
        fail "changelog.gz does not parse: $(head -n 3 "$work/changelog-version")"
    fi
    # Errors and warnings fail; informational tags are shown and may stay.
    started=$SECONDS
    lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
    status=$?
    sed 's/^/   /' "$work/lintian.log"
    [ "$status" -eq 0 ] && ! grep -qE '^[EW]: ' "$work/lintian.log" &&
        pass "lintian: no error and no warning ($((SECONDS - started)) s)" ||
        fail "lintian (exit $status): $(grep -cE '^[EW]: ' "$work/lintian.log") errors and warnings"
}

case_no_qt() {
    # The native preset requires the Linux edition: without Qt the configure
    # stops and says what is missing and how to build without the edition.
    cmake --preset native -B "$work/no-qt" -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON >"$work/no-qt.log" 2>&1
    status=$?
    message=$(tr -s ' \n' ' ' <"$work/no-qt.log")
    [ "$status" -ne 0 ] && [[ $message == *"missing: Qt 6"*"qt6-base-dev"*"-DLOOPDECK_LINUX_EDITION=OFF"* ]] &&
        pass "the configure fails, naming Qt 6 and LOOPDECK_LINUX_EDITION=OFF" ||
        fail "a configure without Qt (exit $status): $(grep -A 6 'CMake Error' "$work/no-qt.log" | head -n 8)"
}

"case_${case_name//-/_}"
checks_done
