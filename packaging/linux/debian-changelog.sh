#!/bin/sh
# debian-changelog.sh CHANGELOG.md PACKAGE MAINTAINER OUT
#
# Writes the released sections of CHANGELOG.md to OUT in Debian's
# changelog format, newest first as they stand: one entry per version, the
# "### Added" groups as top-level items and their points below them, lines
# wrapped within 80 columns, each entry dated at midnight UTC of its release
# day. Releases of one day are a minute apart, in their order, as Debian
# wants each entry later than the one before it. The section of unreleased
# changes has no version yet and is left out.
set -eu
[ $# -eq 4 ] || {
    echo "usage: debian-changelog.sh CHANGELOG.md PACKAGE MAINTAINER OUT" >&2
    exit 2
}
# Whole or not at all: a half-written file would look up to date to the build.
trap 'rm -f "$4.part"' EXIT
LC_ALL=C awk -v package="$2" -v maintainer="$3" '
function fail(message) {
    printf "%s:%d: %s\n", FILENAME, FNR, message > "/dev/stderr"
    failed = 1
    exit 1
}
# Prints text as an item: the first line after lead, the others indented to
# line up with it, none longer than 80 columns.
function item(lead, text,    indent, words, n, i, line) {
    gsub(/`/, "", text)
    indent = lead
    gsub(/./, " ", indent)
    n = split(text, words, " ")
    line = lead
    for (i = 1; i <= n; i++) {
        if (line != lead && line != indent && length(line) + 1 + length(words[i]) > 80) {
            print line
            line = indent
        }
        line = line (line == lead || line == indent ? "" : " ") words[i]
    }
    if (line != lead)
        print line
}
function flush_point() {
    if (point != "")
        item("    - ", point)
    point = ""
}
function end_entry() {
    flush_point()
    if (version == "")
        return
    # Later releases of the same day are further down the file.
    later = 0
    for (i = entries + 1; i <= releases; i++)
        if (release_date[i] == date)
            later++
    cmd = sprintf("date -u -R -d \"%s %02d:%02d:00\"", date, int(later / 60), later % 60)
    stamp = ""
    cmd | getline stamp
    close(cmd)
    if (stamp == "")
        fail("no date for " version ": " date)
    print ""
    print " -- " maintainer "  " stamp
    version = ""
}
# The first pass notes every release day, in the order of the file.
FNR == NR {
    if ($0 ~ /^## \[[0-9]/)
        release_date[++releases] = substr($0, length($0) - 9)
    next
}
/^## / {
    end_entry()
    if ($0 ~ /^## \[Unreleased\]/)
        next
    if (!match($0, /^## \[[0-9]+\.[0-9]+\.[0-9]+\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$/))
        fail("a release heading reads \"## [X.Y.Z] - YYYY-MM-DD\": " $0)
    version = substr($0, 5, index($0, "]") - 5)
    date = substr($0, length($0) - 9)
    if (entries++)
        print ""
    print package " (" version ") unstable; urgency=medium"
    next
}
version == "" { next }
/^### / {
    flush_point()
    print ""
    print "  * " substr($0, 5) ":"
    next
}
/^- / { flush_point(); point = substr($0, 3); next }
/^  +[^ ]/ && point != "" { sub(/^ +/, ""); point = point " " $0; next }
/^$/ { flush_point(); next }
{ fail("unexpected line in a release: " $0) }
END {
    if (failed)
        exit 1
    end_entry()
    if (!entries)
        fail("no released version")
}
' "$1" "$1" >"$4.part"
mv "$4.part" "$4"
