#!/bin/sh
# on_xvfb.sh PROGRAM ARGS...: runs the program with a virtual X display of its own, so Windows
# programs with a window run under Wine on a machine without a screen. The display's number is
# the first free one, as the X server itself picks it.
set -u
number=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number" 2>/dev/null &
server=$!
for _ in $(seq 100); do
  [ -s "$number" ] && break
  sleep 0.05
done
DISPLAY=":$(cat "$number")" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -f "$number"
exit $status
