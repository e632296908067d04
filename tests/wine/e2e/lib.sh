# The Windows edition's driver of the end-to-end scenarios
# (tests/e2e/scenarios.sh lists the interface), on top of tests/wine/harness.sh
# (source that first). A user's input is typed by xdotool into the target
# window, which has the X focus, so the program sees it through
# GetAsyncKeyState exactly as on a desktop; what the program plays back lands
# in the same window, whose log is the test's evidence. The dialog is read and
# worked from another process by the driver program (tests/wine/driver.cpp).
#
# What only Wine needs stays here: the Num Lock press that Wine sends of its
# own (definition_undisturbed), the foreground that no window manager gives
# back (refocus_target), the generic and left codes of the modifiers
# (end_typing), the file dialogs filled in by a message, not typed.
#
#   e2e_begin NAME             a fresh Loopdeck, which remembers no worksheet
#                              of an earlier scenario, and a fresh target window
#                              whose log is ARTIFACTS/NAME.target.log; fails
#                              when a loopdeck.exe still runs from before
#   end_loopdeck WHY CMD...    ends loopdeck.exe with the driver command CMD
#                              (click $IDOK, say), answering "Don't Save" if
#                              it asks whether to save; fails unless it ends
#   vk NAME                    the virtual-key code of an xdotool key name
#
# The target window spans (300, 100) to (700, 400) on the 1024 x 768 screen and
# the dialog sits at the top left, clear of it.

E2E_EDITION=windows
E2E_PROBE=$WIN64_BUILD/tests/wine/e2e/loopdeck-probe.exe
CLICK_X=350 CLICK_Y=150
PARK_X=620 PARK_Y=340
TARGET_TITLE="Loopdeck test target"

# Shift and Ctrl (16, 17 and their left variants 160, 162) and F1 to F4 (112 to
# 115): the keys of the triggers used here, and Scroll Lock (145), the clean
# key; they also reach the target when they are typed.
TRIGGER_KEYS="16 17 160 162 112 113 114 115 145"
# The target log's line ranges in which the test typed trigger keys itself,
# with the codes it typed ("FIRST LAST CODE..."); e2e_begin gives each
# scenario its own.
E2E_TYPED=${E2E_TYPED:-/dev/null}

# Letting the record tick (10 ms, behind a key-state cache of up to 50 ms in
# Wine) take the trigger before the first recorded key comes: the switch from
# Defining to Recording shows nowhere outside the program.
E2E_SETTLE=${E2E_SETTLE:-0.4}
# Spacing of typed keys, and how long the log must stay still before a held
# trigger is let go: longer than any pause inside the macros played here.
E2E_KEY_DELAY=${E2E_KEY_DELAY:-120}
E2E_QUIET=${E2E_QUIET:-1.5}
# The idle tick comes every 500 ms; on a busy machine a wait for one tick
# allows more than twice that.
E2E_IDLE_TICK=${E2E_IDLE_TICK:-1.2}

probe() { wine_exec "$E2E_PROBE" "$@"; }

e2e_begin() {
    local name=$1 typed_at
    E2E_SETUP=Num_Lock
    E2E_TYPED=$ARTIFACTS/$name.typed
    : >"$E2E_TYPED"
    wait_output "no loopdeck.exe runs before the scenario starts" 10 0 driver processes || return 1
    forget_last_worksheet
    # Both start at once: a Wine process takes a second or more to show its
    # window. The target takes the focus once both are up.
    TARGET_LOG=$ARTIFACTS/$name.target.log
    wine_start target "$WIN64_BUILD/tests/wine/loopdeck-target.exe" "$(winpath "$TARGET_LOG")"
    start_loopdeck &&
        wait_for "the target window is ready" 90 grep -q '^ready' "$TARGET_LOG" &&
        focus "$TARGET_TITLE" || return 1
    # Wine keeps a toggle state of its own for the lock keys and brings it in
    # line with the X server's at the next key event by a press of its own: a
    # Scroll Lock pressed in an earlier scenario comes back as a ghost clean
    # key. A Shift typed into the target lets that happen now, and an idle
    # tick later Loopdeck has taken it (a clean key in Idle with nothing
    # stored) before the scenario types its first key; the target is made the
    # foreground meanwhile.
    key Shift_L
    typed_at=$EPOCHREALTIME
    refocus_target || return 1
    sleep "$(awk -v t="$E2E_IDLE_TICK" -v a="$typed_at" -v b="$EPOCHREALTIME" \
        'BEGIN { r = t - (b - a); print (r > 0 ? r : 0) }')"
}

# Wine hands X key events to its own foreground window, whichever X window
# has the X focus. A window that appears (the dialog, a file dialog) becomes
# the foreground, and without a window manager nothing gives it back to the
# target when that window goes: Wine activates a window on the manager's
# take-focus message, not on a bare X focus change. So the probe makes the
# target the foreground again, and the X focus goes to it as well.
refocus_target() {
    wait_for "the target window becomes the foreground" 10 probe activate "$TARGET_TITLE" &&
        focus "$TARGET_TITLE" &&
        wait_output "the target window gets the keys" 10 "$TARGET_TITLE" probe foreground
}

# A copy that does not end when asked would be driven by the next scenario:
# it fails this one, and is ended by its process id before the next begins.
e2e_end() {
    local ended=0 name
    for name in "${!HARNESS_PID[@]}"; do
        [ "$name" = loopdeck ] || stop_program "$name"
    done
    if is_running loopdeck; then
        end_loopdeck "loopdeck.exe ends when OK is clicked" driver click $IDOK || ended=1
        stop_program loopdeck
    fi
    return $ended
}

loopdeck_gone() { ! is_running loopdeck; }

# %APPDATA%\Loopdeck\last-worksheet of the prefix's user, and the recovery
# worksheet beside it: no scenario starts with what an earlier one left.
forget_last_worksheet() {
    rm -f "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Loopdeck/last-worksheet \
        "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Loopdeck/recovery*.ws
}
recovery_worksheet() {
    local roaming
    for roaming in "$WINEPREFIX"/drive_c/users/*/AppData/Roaming; do
        case $roaming in */users/Public/*) continue ;; esac
        [ -d "$roaming" ] && echo "$roaming/Loopdeck/recovery.ws" && return 0
    done
    return 1
}
kill_loopdeck() {
    kill -KILL "${HARNESS_PID[loopdeck]}" 2>/dev/null
    wait_for "$1" 15 loopdeck_gone &&
        wait_output "no loopdeck.exe runs after the kill" 10 0 driver processes
}
# The first line, as a Linux path: Z:\tmp\x.ws is /tmp/x.ws.
remembered_worksheet() {
    head -n 1 "$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Loopdeck/last-worksheet)" | tr -d '\r\n' |
        sed 's/^[Zz]://; s|\\|/|g'
}

# Gone, or the question whether to save is answered so that it goes.
gone_without_saving() {
    loopdeck_gone && return 0
    driver answer "Don't Save"
    loopdeck_gone
}
end_loopdeck() {
    local why=$1
    shift
    "$@"
    wait_for "$why" 15 gone_without_saving
}

close_loopdeck() { end_loopdeck "OK ends loopdeck.exe" driver click $IDOK; }

restart_loopdeck() {
    close_loopdeck && start_loopdeck && refocus_target
}

# start_loopdeck [WORKSHEET]: as the harness's, with a worksheet on the
# command line.
start_loopdeck() {
    if [ $# -eq 0 ]; then
        wine_start loopdeck "$LOOPDECK_EXE"
    else
        wine_start loopdeck "$LOOPDECK_EXE" "$(winpath "$1")"
    fi
    # The first window of a fresh prefix waits for Wine's desktop to start,
    # which on a busy machine takes long.
    wait_for "Loopdeck's dialog appears" 90 driver find
}

# Wine gives the "pressed since the last query" bit of the key state to the
# left or right Ctrl, Shift or Alt (162) but never to the generic code (17),
# which reads down only while the key is down. The idle tick looks every
# 500 ms, so a quick Ctrl+F1 reaches it as {162, 112} and misses the trigger
# {17, 162, 112} that the 10 ms record tick saw: press_trigger holds the
# combination until an idle tick has surely seen it down.
#
# The window of end_typing closes once the target has logged the release of
# every key of COMBO (or after 3 s): what arrives later is playback's.
end_typing() {
    local combo=$1 code codes=() deadline=$((SECONDS + 3))
    local -A vk=([ctrl]=17 [shift]=16 [alt]=18 [Num_Lock]=144 [Scroll_Lock]=145)
    local -A variants=([ctrl]="17 162" [shift]="16 160" [alt]="18 164")
    for ((code = 1; code <= 12; code++)); do vk[F$code]=$((111 + code)); done
    local IFS=+ key keys=() typed=()
    for key in $combo; do
        keys+=("$key")
        [ -n "${vk[$key]:-}" ] && codes+=("${vk[$key]}")
    done
    unset IFS
    for key in "${keys[@]}"; do
        typed+=(${variants[$key]:-${vk[$key]:-}})
    done
    for code in "${codes[@]}"; do
        while ! tail -n +"$E2E_TYPING_FROM" "$TARGET_LOG" | grep -q " WM_\(SYS\)\?KEYUP $code "; do
            [ "$SECONDS" -lt "$deadline" ] || break 2
            sleep 0.05
        done
    done
    # The range and the codes typed in it: playback's own presses of other
    # keys in the same range stay in the log.
    echo "$E2E_TYPING_FROM $(mark) ${typed[*]}" >>"$E2E_TYPED"
}

settings_enabled() { driver enabled $IDC_SAVE; }
settings_all_enabled() { [ "$(driver settings)" = "1 1 1 1" ]; }

# The setup key's X name (scenario pick_setup_key changes it).
E2E_SETUP=Num_Lock

begin_definition() {
    key "$E2E_SETUP"
    wait_output "the setup key starts a definition (Save greyed out)" 5 0 settings_enabled ||
        return 1
    press_trigger "$1" 0.15
    sleep "$E2E_SETTLE"
}

# Wine keeps its own Num Lock state beside the X server's, and when the two
# disagree at a key event it sends a Num Lock press of its own first. Now and
# then, after a second Wine process has started, that happens in the middle
# of a definition whose setup key is Num Lock: the extra press ends the
# definition early, and the test's own last Num Lock starts a new one. A
# definition that saw more than the test's two Num Lock presses is undone
# (a setup key press while Defining or Recording ends it) and false.
definition_undisturbed() {
    [ "$E2E_SETUP" = Num_Lock ] || return 0
    [ "$(tail -n +$(($1 + 1)) "$TARGET_LOG" | grep -c " WM_KEYDOWN 144 ")" -le 2 ] && return 0
    sleep "$E2E_IDLE_TICK"
    if [ "$(settings_enabled)" != 1 ]; then
        key "$E2E_SETUP"
        wait_output "the setup key ends the disturbed definition" 5 1 settings_enabled || return 1
        sleep "$E2E_IDLE_TICK"
    fi
    return 1
}

end_definition() { wait_output "$1 (Save enabled again)" 5 1 settings_enabled; }

keys_down() { probe down; }

expect_all_up() { wait_output "$1" 5 none keys_down; }

no_owned_window() { [ -z "$(driver owned)" ]; }
owned_window() { [ -n "$(driver owned)" ]; }

file_dialog_gone() { no_owned_window || error_box_shown; }
error_box_shown() { driver owned | grep -q ' Loopdeck$'; }

# accept_file WINPATH: types WINPATH into the open or save dialog and accepts
# it; true once the dialog is gone. A macro that plays while the dialog is up
# may type into the name as it is set, and the dialog then refuses the name
# with a message box: the driver answers that, and the next call tries again.
accept_file() {
    file_dialog_gone && return 0 # an earlier try was taken
    driver file-dialog "$1" || return 1
    local i
    for ((i = 0; i < 30; i++)); do
        file_dialog_gone && return 0
        sleep 0.1
    done
    return 1
}
# The dialog reads a control's text for the driver only once its thread is
# back in its message loop: the command has run to its end, and the owner has
# been activated again after the file dialog, so the target can take over.
dialog_answers() { driver text $IDC_SETUP_KEY; }

save_as() {
    rm -f "$1" # no overwrite question
    driver click $IDC_SAVE_AS
    wait_for "the save dialog opens" 15 owned_window &&
        wait_for "the save dialog takes $1 and is gone" 25 accept_file "$(winpath "$1")" &&
        wait_for "Save writes $1" 15 test -s "$1" &&
        wait_for "the dialog answers after Save" 10 dialog_answers &&
        refocus_target
}

load_from() {
    driver click $IDC_LOAD
    wait_for "the open dialog opens" 15 owned_window &&
        wait_for "the open dialog takes $1 and is gone" 25 accept_file "$(winpath "$1")" &&
        wait_for "the dialog answers after Load" 10 dialog_answers &&
        refocus_target
}

await_file_dialog() { wait_for "the file dialog opens" 15 owned_window; }
file_dialog_take() { file_dialog_fill_in "$1" && file_dialog_accept; }
# The driver sets the name and accepts it in one step.
file_dialog_fill_in() { E2E_FILE_NAME=$1; }
file_dialog_accept() {
    wait_for "the file dialog takes $E2E_FILE_NAME and is gone" 25 accept_file "$(winpath "$E2E_FILE_NAME")"
}
# The playing macro types into the dialog's file name too: the driver sets
# the name by a message, and sets it again when the dialog refuses it.
load_while_playing() { load_from "$1"; }

# The worksheet's lines with CR LF ends as plain lines.
worksheet_lines() { tr -d '\r' <"$1"; }

# --- the window's state and buttons -------------------------------------------

declare -gA E2E_BUTTON=([ok]=$IDOK [save]=$IDC_SAVE [saveAs]=$IDC_SAVE_AS [load]=$IDC_LOAD [pickSetup]=$IDC_PICK_SETUP
                        [pickClean]=$IDC_PICK_CLEAN [clean]=$IDC_CLEAN [hotkeysOn]=$IDC_HOTKEYS_ON)
button_id() {
    [ -n "${E2E_BUTTON[$1]:-}" ] || { fail "the dialog has no button $1"; return 1; }
    echo "${E2E_BUTTON[$1]}"
}
click_button() { driver click "$(button_id "$1")"; }
button_rect() { driver rect "$(button_id "$1")"; }
caption() { driver caption; }
hotkeys_shown() { echo "$(driver text $IDC_SETUP_KEY) $(driver text $IDC_CLEAN_KEY)"; }
worksheet_line() { driver text $IDC_WORKSHEET; }
in_front() { driver foreground; }
# What the close box sends; under Xvfb no window manager draws one.
close_window() { driver syscommand $SC_CLOSE; }
copies_running() { driver processes; }
minimize_loopdeck() {
    driver syscommand $SC_MINIMIZE
    wait_output "the dialog is minimized" 10 1 driver iconic
}
loopdeck_minimized() { driver iconic; }

# Wine hands the keys to its foreground window: the dialog becomes that, and
# gets the X focus.
focus_loopdeck() {
    wait_for "Loopdeck's dialog becomes the foreground" 10 driver activate &&
        focus Loopdeck &&
        wait_output "Loopdeck's dialog gets the keys" 10 1 driver foreground
}
focus_target() { refocus_target; }
# The dialog opens in the middle of the screen, where the target window
# covers part of it: in front, it takes a click on its buttons.
bring_loopdeck_front() { wait_for "Loopdeck's dialog comes to the front" 10 driver activate; }
# A click on a button is a message posted to the dialog: the keyboard stays
# where it was.
E2E_CLICK_TAKES_KEYBOARD=

# The question "Save changes to your macros?" is a task dialog whose buttons
# are found by their labels: Save, Don't Save, Cancel.
await_question() { wait_for "$1" 15 owned_window; }
answer_question() { wait_for "the question takes $1" 15 driver answer "$1"; }
window_answers() { no_owned_window && dialog_answers; }
dismiss_box() {
    wait_for "$1" 15 error_box_shown &&
        driver owned-click $IDOK &&
        wait_for "the box is gone" 10 no_owned_window
}

# --- the list of macros ---------------------------------------------------------

# listed_rows COLUMNS: the driver prints the list's columns separated by " | ".
listed_rows() {
    driver rows | awk -F ' [|] ' -v fields="$1" '
        BEGIN { n = split(fields, f, ",") }
        { out = ""; for (i = 1; i <= n; i++) out = out (i > 1 ? "|" : "") $f[i]; print out }'
}
last_status() { driver text $IDC_STATUS; }
# select_row TRIGGER: the row is selected as a click on it selects it.
select_row() {
    local row
    row=$(driver rows | awk -F ' [|] ' -v t="$1" '$1 == t { print NR - 1; exit }')
    [ -n "$row" ] && driver select "$row" || fail "the list has a row for $1"
}
# edit_selected BUTTON CONTROL TEXT: the button's properties dialog gets TEXT
# in CONTROL and OK.
edit_selected() {
    driver click "$1" &&
        wait_for "the properties dialog opens" 10 owned_window &&
        driver owned-text "$2" "$3" && driver owned-click $IDOK &&
        wait_for "the properties dialog closes" 10 no_owned_window
}
rename_selected() { edit_selected $IDC_RENAME $IDC_MACRO_NAME "$1"; }
set_repeat_selected() { edit_selected $IDC_PROPERTIES $IDC_REPEAT "$1"; }
delete_selected() {
    driver click $IDC_DELETE && wait_for "Delete asks first, Yes deletes" 15 driver answer Yes
}
# The user comes from the target to Loopdeck; Play once minimizes it.
play_once_selected() {
    driver activate && driver click $IDC_PLAY_ONCE &&
        wait_output "Play once minimizes Loopdeck" 5 1 driver iconic
}
back_after_play_once() { wait_output "Loopdeck comes back after the cycle" 5 0 driver iconic; }

second_copy_gone() { ! is_running second; }
# second_start STEP [WORKSHEET]
second_start() {
    if [ $# -ge 2 ]; then
        wine_start second "$LOOPDECK_EXE" "$(winpath "$2")"
    else
        wine_start second "$LOOPDECK_EXE"
    fi
    wait_for "a second loopdeck.exe ends by itself ($1)" 30 second_copy_gone
}

# --- key names ---------------------------------------------------------------

# vk NAME: the code that the target logs and GetAsyncKeyState reads for an
# xdotool key name. The modifiers log their generic codes.
vk() {
    local name=$1 code
    case $name in
    [a-z]) code=$(printf '%d' "'$name"); echo $((code - 32)) ;;
    [A-Z0-9]) printf '%d\n' "'$name" ;;
    F[1-9] | F1[0-9] | F2[0-4]) echo $((111 + ${name#F})) ;;
    Return) echo 13 ;;
    Escape) echo 27 ;;
    space) echo 32 ;;
    shift | Shift_L) echo 16 ;;
    ctrl | Control_L) echo 17 ;;
    alt | Alt_L) echo 18 ;;
    Num_Lock) echo 144 ;;
    Scroll_Lock) echo 145 ;;
    *) echo "unknown key $name" >&2; return 1 ;;
    esac
}
key_code() { vk "$1"; }
button_pressed() { printf 'WM_LBUTTONDOWN 1 %d %d\n' "$1" "$2"; }
button_released() { printf 'WM_LBUTTONUP 1 %d %d\n' "$1" "$2"; }

typed() {
    local letters=$1 i code
    for ((i = 0; i < ${#letters}; i++)); do
        code=$(printf '%d' "'${letters:i:1}")
        ((code >= 97 && code <= 122)) && code=$((code - 32))
        printf 'WM_KEYDOWN %d\nWM_KEYUP %d\n' "$code" "$code"
    done
}
clicked() { printf 'WM_LBUTTONDOWN 1 %d %d\nWM_LBUTTONUP 1 %d %d\n' "$1" "$2" "$1" "$2"; }
# wheel_played X Y DIRECTION...: WM_MOUSEWHEEL is no key or button message,
# so the events that played_since prints hold nothing of the wheel
# (wheel_since reads its turns).
wheel_played() { :; }
pressed() { printf 'WM_KEYDOWN %d\n' "$(vk "$1")"; }
released() { printf 'WM_KEYUP %d\n' "$(vk "$1")"; }
