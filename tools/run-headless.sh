#!/usr/bin/env bash
# Runs the staged program on the display this script was started with (Xvfb from ./tn run),
# waits for its first painted UI content, saves a screenshot and ends the program.
#   tools/run-headless.sh BUILD_DIR
set -euo pipefail
build=${1:?build directory}
log=/tmp/tn-diag.log
shot="$build/screenshot.png"

offset=0
[ -f "$log" ] && offset=$(stat -c %s "$log")

"$build/bin/tallynest" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT

appeared=0
for _ in $(seq 1 300); do
  if [ -f "$log" ] && tail -c +"$((offset + 1))" "$log" | grep -q "content appeared"; then
    appeared=1
    break
  fi
  kill -0 "$pid" 2>/dev/null || { echo "tn: the program ended before showing its content" >&2; exit 1; }
  sleep 0.1
done
if [ "$appeared" -ne 1 ]; then
  echo "tn: no content appeared within 30 s; see $log" >&2
  exit 1
fi
# Let the first frames settle before the picture is taken.
sleep 1
import -window root "$shot"
echo "Screenshot: $(realpath "$shot")"
