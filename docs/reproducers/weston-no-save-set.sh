#!/bin/sh
# SPDX-FileCopyrightText: 2027 The proctex developers
# SPDX-License-Identifier: Zlib
#
# weston's X window manager reparents each X window into a frame of its own
# but keeps none of them in its save set. So when its connection to
# Xwayland ends, Xwayland destroys the frames with the windows inside them,
# while it still runs and answers the clients. When weston is killed, that
# can come before Xwayland notices that weston is gone, and the client's
# next request on its window fails ("BadDrawable", "BadWindow") instead of
# finding the connection lost. Here the window manager's connection alone is
# ended (xkill on the frame), which makes that order certain. Prints whether
# the window outlived it, and how the program ended.
#
# Needs: weston xwayland x11-utils (xwininfo, xkill, xmessage)
# Run:   sh weston-no-save-set.sh               (an xmessage window)
#        sh weston-no-save-set.sh build/proctex (proctex's report and status)
set -eu
work=$(mktemp -d)
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" HOME="$work"
weston --backend=headless-backend.so --xwayland --socket=no-save-set --width=1024 --height=768 \
    --idle-time=0 --log="$work/weston.log" &
weston=$!
trap 'kill $weston 2>/dev/null; rm -rf "$work"' EXIT
until grep -q "xserver listening on display" "$work/weston.log" 2>/dev/null; do sleep 0.05; done
DISPLAY=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log" | head -n 1)
export DISPLAY
unset WAYLAND_DISPLAY
if [ $# -gt 0 ]; then
    SDL_VIDEODRIVER=x11 "$@" 2>"$work/stderr" &
    size=600x300
else
    xmessage -geometry 300x100 "a client window" 2>"$work/stderr" &
    size=300x100
fi
client=$!
window=""
until [ -n "$window" ]; do
    sleep 0.05
    window=$(xwininfo -root -tree | awk -v size="$size" '$0 ~ size { print $1; exit }')
done
frame=$window
until [ "$frame" != "$window" ]; do
    sleep 0.05
    frame=$(xwininfo -children -id "$window" | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')
done
echo "the client's window $window, in weston's frame $frame"
xkill -id "$frame" >/dev/null
for _ in $(seq 40); do
    xwininfo -id "$window" >/dev/null 2>&1 || break
    sleep 0.05
done
if xwininfo -id "$window" >/dev/null 2>&1; then
    echo "the window outlived the window manager's connection"
else
    echo "the window went with the window manager's connection; the X server still runs:" \
        "$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')"
fi
if [ $# -gt 0 ]; then
    status=0
    wait "$client" || status=$?
    echo "the program ended with status $status; its stderr:"
    cat "$work/stderr"
else
    kill "$client"
fi
