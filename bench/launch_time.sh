#!/usr/bin/env bash
# Time from process start to the first painted UI content, median of N launches, for the program
# and for a bare web view loading the same bundle with none of our code.
#   bench/launch_time.sh [BUILD_DIR] [N]      (runs under Xvfb itself when there is no display)
# TN_LAUNCH_PROGRAM_ENV: "NAME=value …" set for the program only (the bare view keeps its defaults).
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${2:-5}
here=$(dirname "$(realpath "$0")")

if [ -z "${DISPLAY:-}" ]; then
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" "$0" "$build" "$runs"
fi

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Both programs run in home folders of their own, kept across their runs as a user's would be;
# a first, unmeasured run of each fills the caches and web storage a first launch creates.
homes=$(mktemp -d)
trap 'rm -rf "$homes"' EXIT
home_env() {
  local home="$homes/$1"
  mkdir -p "$home/config" "$home/data" "$home/cache"
  echo "HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache"
}

# One launch of the program: milliseconds from its start until "content appeared" is logged.
program_once() {
  local err start
  err=$(mktemp "$homes/stderr.XXXXXX")
  start=$(date +%s%N)
  # shellcheck disable=SC2046,SC2086 # the assignments are words without spaces
  env $(home_env program) ${TN_LAUNCH_PROGRAM_ENV:-} "$build/bin/tallynest" 2>"$err" &
  local pid=$!
  for _ in $(seq 1 600); do
    if grep -q "content appeared" "$err" 2>/dev/null; then
      # The console line carries its own time to the millisecond.
      local stamp
      stamp=$(grep -m1 "content appeared" "$err" | cut -d' ' -f1-2)
      echo $(( ($(date -d "$stamp" +%s%N) - start) / 1000000 ))
      kill "$pid"; wait "$pid" 2>/dev/null || true
      return
    fi
    sleep 0.05
  done
  kill "$pid" 2>/dev/null || true
  echo "no content within 30 s" >&2
  return 1
}

bare_once() {
  # shellcheck disable=SC2046
  env $(home_env bare) "$build/bin/bare_webview" "$here/bare_webview.html" "$build/share/tallynest/main.jsbundle" |
    sed -n 's/.*first paint: \([0-9.]*\) ms.*/\1/p'
}

program_once >/dev/null
bare_once >/dev/null
ours=(); bare=()
for _ in $(seq 1 "$runs"); do
  ours+=("$(program_once)")
  bare+=("$(bare_once)")
done
echo "tallynest:    ${ours[*]} ms -> median $(printf '%s\n' "${ours[@]}" | median) ms"
echo "bare webview: ${bare[*]} ms -> median $(printf '%s\n' "${bare[@]}" | median) ms"
