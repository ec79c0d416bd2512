#!/bin/sh
# on_xvfb.sh PROGRAM ARGS...: runs the program with a virtual X display of its own, so Windows
# programs with a window run under Wine on a machine without a screen. The display's number is
# the first free one, as the X server itself picks it. With WINEPREFIX set, the prefix's Wine
# programs are ended before the display goes: Wine's desktop outlives the program by a while,
# and the next program should find neither it nor its server.
set -u
number=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number" 2>/dev/null &
server=$!
for _ in $(seq 100); do
  [ -s "$number" ] && break
  sleep 0.05
done
if [ ! -s "$number" ]; then
  echo "on_xvfb.sh: Xvfb gave no display within 5 s" >&2
  kill "$server" 2>/dev/null
  rm -f "$number"
  exit 1
fi
DISPLAY=":$(cat "$number")" "$@"
status=$?
if [ -n "${WINEPREFIX:-}" ]; then
  wineserver -k 2>/dev/null
  wineserver -w
fi
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -f "$number"
exit $status
