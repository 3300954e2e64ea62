#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the keyring tests (the program given, with its arguments) in a session bus of
# their own, with GNOME Keyring's Secret Service unlocked there by a password on its
# standard input. Its login keyring is made in a temporary home, removed afterwards;
# dbus-run-session ends the bus, and with it the keyring daemon, when the tests end.
set -eu

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home"
export XDG_DATA_HOME="$home/.local/share"
export XDG_CONFIG_HOME="$home/.config"
export XDG_CACHE_HOME="$home/.cache"
export XDG_RUNTIME_DIR="$home/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export VARNELLE_KEYRING_SESSION=1
# Not the desktop's kind: the keyring library takes the Secret Service, as on GNOME.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION KDE_SESSION_VERSION GNOME_DESKTOP_SESSION_ID

dbus-run-session -- sh -c '
    printf %s "keyring test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec "$@"' keyring-session "$@"
