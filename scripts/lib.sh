# Shared by the scripts: the project root, messages, and installing Debian
# packages that are missing (quietly, as root, safe to run again).

LOOPDECK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

say() { printf '\033[1m==> %s\033[0m\n' "$*"; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

# ensure_packages PKG...: installs the packages that are not installed yet.
ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        die "missing packages: ${missing[*]} (run as root, or install them first)"
    fi
    say "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    if [ -z "${LOOPDECK_APT_UPDATED:-}" ]; then
        apt-get update -qq >/dev/null || die "apt-get update failed"
        export LOOPDECK_APT_UPDATED=1
    fi
    # A throw-away CI machine or a developer's: dpkg's syncs after every file
    # cost minutes and guard only against a crash in the middle.
    apt-get install -y -qq --no-install-recommends -o Dpkg::Options::=--force-unsafe-io "${missing[@]}" >/dev/null ||
        die "apt-get install ${missing[*]} failed"
}

# What building and testing need on a fresh Debian machine.
BUILD_PACKAGES=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev googletest
                libbenchmark-dev mingw-w64 binutils-mingw-w64)
# Wine's X11 driver loads these libraries when it finds them (they are only
# recommended by the packages): rendering, input, cursors, screen layout and
# the fonts that dialogs are drawn with. Installed recommends are skipped, so
# they are named here.
WINE_PACKAGES=(wine64 fonts-wine libxrender1 libxi6 libxrandr2 libxcursor1 libxfixes3 libxcomposite1
               libxinerama1 libxxf86vm1 libgnutls30 libdbus-1-3
               xvfb xdotool x11-xserver-utils x11-utils imagemagick)
# The X11 services of the Linux edition: the X, XInput 2, XTest and event-sound
# libraries with their headers, the sound theme the beeps name, and the
# virtual display and keymap tool of their tests.
X11_PACKAGES=(pkg-config x11proto-dev libx11-dev libxi-dev libxtst-dev libcanberra-dev
              sound-theme-freedesktop xvfb x11-xserver-utils)
# The Linux edition: Qt 6 Widgets for its window, the X libraries it is built
# on, and what its test stage uses to build and check the Debian package.
QT_PACKAGES=(qt6-base-dev pkg-config libx11-dev libxi-dev libxtst-dev libxcb1-dev libcanberra-dev dpkg-dev
             file desktop-file-utils shared-mime-info libxml2-utils xvfb xdotool x11-utils imagemagick
             lintian)
# A GTK 3 program for the Linux edition's end-to-end tests to type into.
GTK_TARGET_PACKAGES=(python3-gi gir1.2-gtk-3.0)
# The end-to-end tests of the Linux edition: the GTK target, and the private
# session and system buses of the locked-session scenario.
E2E_PACKAGES=("${GTK_TARGET_PACKAGES[@]}" dbus-daemon dbus-bin)
# The Windows download: packing it and checking it.
PACKAGE_PACKAGES=(zip unzip)

# kernel_runs_32bit_why_not: nothing when this machine's kernel runs 32-bit
# (i386) programs, else why not. A program of three instructions, made by the
# binutils that every build here has, asks the kernel itself: the i386 C
# library need not be installed for that.
kernel_runs_32bit_why_not() {
    local dir status
    dir=$(mktemp -d /tmp/loopdeck-i386.XXXXXX)
    printf '.globl _start\n_start:\n movl $1, %%eax\n movl $0, %%ebx\n int $0x80\n' >"$dir/exit.s"
    if ! as --32 -o "$dir/exit.o" "$dir/exit.s" 2>"$dir/err" || ! ld -m elf_i386 -o "$dir/exit" "$dir/exit.o" 2>>"$dir/err"; then
        echo "no i386 program could be made to ask the kernel ($(head -n 1 "$dir/err"))"
    else
        "$dir/exit" 2>"$dir/err"
        status=$?
        [ "$status" -eq 0 ] ||
            echo "this machine's kernel does not run 32-bit programs (an i386 program ended with status $status: $(head -n 1 "$dir/err" | sed 's/.*: //'))"
    fi
    rm -rf "$dir"
}

# The 32-bit Wine, to run the i686 build beside the x86_64 one in the same
# prefix. Installed only where the kernel runs 32-bit programs: elsewhere it
# cannot run, and a wine32 that cannot run breaks every new prefix.
WINE32_PACKAGES=(wine32:i386 libc6:i386)
ensure_wine32() {
    [ -z "$(kernel_runs_32bit_why_not)" ] || return 0
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        [ "$(id -u)" -eq 0 ] || die "the i386 architecture is missing (run as root, or add it first)"
        dpkg --add-architecture i386
        unset LOOPDECK_APT_UPDATED
    fi
    ensure_packages "${WINE32_PACKAGES[@]}"
}
