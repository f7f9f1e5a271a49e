// Norvane's GNOME Shell extension, built for GNOME 43 and 44 (imports).
/* exported init */
const {Clutter, Gio, GLib, Meta, Shell, St} = imports.gi;
const Main = imports.ui.main;

