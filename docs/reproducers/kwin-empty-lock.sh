#!/bin/sh
# SPDX-FileCopyrightText: 2027 The proctex developers
# SPDX-License-Identifier: Zlib
#
# KWin whose settings folder holds an empty kwinrc.lock, as a KWin killed
# between making the lock file and writing its pid into it leaves one.
# KConfig's QLockFile can read no owner from it, so it waits until the file
# is old enough to be taken for stale (30 s under KWin 5.27, about 20 s
# under KWin 6.7, measured); KWin does so at start-up, with
# its Wayland socket already listening, and answers no client meanwhile;
# and it saves again about 2 s after its start (under KWin 6.7 from a timer, in
# TileManager::saveSettings), when a session's first windows are up, and
# holds just as long there: no key, click or request of a client is served.
# Prints how long a client's round trip took: the first one, or (later)
# one 3 s after the lock was planted into a KWin already up.
#
# Needs: xvfb kwin-wayland dbus, and wayland-utils (wayland-info) or, on
#        Debian 12, weston (weston-info)
# Run:   sh kwin-empty-lock.sh empty   (some 30 s; 19 s under KWin 6.7)
#        sh kwin-empty-lock.sh later   (29 s, 3 s after the planting; 18 s under 6.7)
#        sh kwin-empty-lock.sh dead    (a lock whose owner has ended: at once)
#        sh kwin-empty-lock.sh none    (no lock file: at once)
set -eu
work=$(mktemp -d)
mkdir -m 700 "$work/config" "$work/runtime"
case ${1:-empty} in
empty) : >"$work/config/kwinrc.lock" ;;
dead)
    sh -c 'exit 0' &
    owner=$!
    wait "$owner"
    printf '%s\nkwin_wayland\n%s\n' "$owner" "$(uname -n)" >"$work/config/kwinrc.lock"
    ;;
none | later) ;;
esac
# Debian's kwin_wayland carries a file capability that a process may not
# gain everywhere (no_new_privs); a copy carries none.
cp /usr/bin/kwin_wayland "$work/kwin_wayland"
Xvfb :93 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
sleep 1
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
DISPLAY=:93 dbus-run-session -- "$work/kwin_wayland" --xwayland --x11-display :93 \
    --socket kwin-lock --width 1000 --height 600 >"$work/kwin.log" 2>&1 &
session=$!
until [ -S "$work/runtime/kwin-lock" ]; do sleep 0.05; done
info=$(command -v wayland-info || command -v weston-info)
if [ "${1:-empty}" = later ]; then
    WAYLAND_DISPLAY=kwin-lock timeout 60 "$info" >/dev/null 2>&1
    : >"$work/config/kwinrc.lock"
    sleep 3
fi
start=$(date +%s.%N)
WAYLAND_DISPLAY=kwin-lock timeout 60 "$info" >/dev/null 2>&1
echo "${1:-empty}: the round trip took $(echo "$(date +%s.%N) - $start" | bc) s"
# dbus-run-session, whose command line names KWin too, ends once its
# children (KWin and the bus) have.
pkill -P "$session" || true
wait "$session" || true
