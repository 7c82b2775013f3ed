#!/bin/sh
# SPDX-FileCopyrightText: 2027 The proctex developers
# SPDX-License-Identifier: Zlib
#
# KWin whose settings folder holds an empty kwinrc.lock, as a KWin killed
# between making the lock file and writing its pid into it leaves one.
# KConfig's QLockFile can read no owner from it, so it waits until the file
# is 30 s old before it takes it for stale; KWin does so at start-up, with
# its Wayland socket already listening, and answers no client meanwhile.
# Prints how long a client's first round trip took.
#
# Needs: xvfb kwin-wayland dbus weston (for weston-info)
# Run:   sh kwin-empty-lock.sh empty   (some 30 s)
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
none) ;;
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
start=$(date +%s.%N)
WAYLAND_DISPLAY=kwin-lock timeout 60 weston-info >/dev/null 2>&1
echo "${1:-empty}: the first round trip took $(echo "$(date +%s.%N) - $start" | bc) s"
pkill -f "$work/kwin_wayland" || true
wait "$session" || true
