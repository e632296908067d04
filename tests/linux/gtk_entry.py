#!/usr/bin/python3
"""A GTK 3 text entry for the end-to-end tests of the Linux edition.

    gtk_entry.py LOG

Maps a window titled "Loopdeck GTK entry" holding one entry, and writes the
entry's whole text to LOG (one line, replaced) at every change: what a GTK
program makes of the keys that reach it, through its own input method.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: gtk_entry.py LOG\n")
        return 2
    log = sys.argv[1]

    def changed(entry):
        with open(log, "w", encoding="utf-8") as out:
            out.write(entry.get_text() + "\n")

    window = Gtk.Window(title="Loopdeck GTK entry")
    window.set_default_size(320, 40)
    entry = Gtk.Entry()
    entry.connect("changed", changed)
    window.add(entry)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
