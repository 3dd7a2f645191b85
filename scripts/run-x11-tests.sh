#!/usr/bin/env bash
# Runs the X11 tests (clipboard, input, windows, pixel surfaces) of one build directory against a
# private virtual display, one at a time: they take that display's CLIPBOARD selection and its
# input focus. The other tests skip them. Their names begin with X11: a suite's own name, or the
# X11 run of a suite that runs once per window system ("X11/Suite.Case/X11").
set -euo pipefail
build=$1

ready=$(mktemp)
# -noreset: the server would reset each time its last client leaves, between two tests, and
# refuse the next test's connection while it does.
Xvfb -displayfd 3 -nolisten tcp -noreset 3>"$ready" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -f "$ready"' EXIT

# The server writes its display number once it accepts connections.
for _ in $(seq 200); do
  [ -s "$ready" ] && break
  sleep 0.05
done
if [ ! -s "$ready" ]; then
  echo "run-x11-tests: the virtual display did not start" >&2
  exit 1
fi

PW_TEST_X11_DISPLAY=":$(head -n 1 "$ready")" \
  ctest --test-dir "$build" --output-on-failure -j 1 -R '^X11[A-Za-z]*[./]'
