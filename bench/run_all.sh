#!/usr/bin/env bash
# Every benchmark of the project, each figure beside its reference measured in the same run, as
# one Markdown table: medians of repeated runs with their min and max, the ratio to the reference,
# the goal and whether it holds.
#   bench/run_all.sh BUILD_DIR      (runs under Xvfb with a session bus itself when there is no display)
set -euo pipefail
build=$(realpath "${1:?build directory}")
here=$(dirname "$(realpath "$0")")
if [ -z "${DISPLAY:-}" ]; then
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" "$0" "$build"
fi
export LC_ALL=C

LAUNCH_RUNS=${TN_BENCH_LAUNCH_RUNS:-7}
PAGE_RUNS=${TN_BENCH_PAGE_RUNS:-3}
MEMORY_RUNS=${TN_BENCH_MEMORY_RUNS:-3}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rows=()

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
minimum() { sort -g | head -n1; }
maximum() { sort -g | tail -n1; }
# "median (min–max)" of the numbers on standard input, rounded to the given decimals.
spread() {
  local values decimals=${1:-0}
  values=$(cat)
  printf "%.${decimals}f (%.${decimals}f–%.${decimals}f)" "$(median <<<"$values")" "$(minimum <<<"$values")" "$(maximum <<<"$values")"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }'; }
# "yes" when the figure meets its goal (op: <=, <, >= or >), else "no".
holds() {
  awk -v v="$1" -v op="$2" -v g="$3" 'BEGIN {
    ok = (op == "<=") ? (v <= g) : (op == "<") ? (v < g) : (op == ">") ? (v > g) : (v >= g)
    print ok ? "yes" : "no" }'
}
# A numeric field of a JSON line.
field() { sed -n "s/.*\"$1\":\([-0-9.e+]*\).*/\1/p"; }
row() { rows+=("| $1 | $2 | $3 | $4 | $5 | $6 |"); }

# Home folders kept across the runs of one program, as a user's are; launches run warm.
home_env() {
  local home="$work/home-$1"
  mkdir -p "$home/config" "$home/data" "$home/cache"
  echo "HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache"
}

# Proportional set size, in kB, of a process and every process under it.
pss_tree() {
  local pid=$1 total=0 child kb
  kb=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
  total=$((total + ${kb:-0}))
  for child in $(pgrep -P "$pid" || true); do total=$((total + $(pss_tree "$child"))); done
  echo "$total"
}
pss_self() { awk '/^Pss:/ { print $2 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }

# Starts a program in the background with standard error to $work/err and waits until it shows
# its content (its stderr says so for ours, its stdout for the bare view). Leaves $pid set.
# TN_LAUNCH_PROGRAM_ENV ("NAME=value …") is added to our program's environment, as launch_time.sh does.
start_shown() {
  local kind=$1
  : >"$work/err"; : >"$work/out"
  if [ "$kind" = program ]; then
    # shellcheck disable=SC2046,SC2086
    env $(home_env program) ${TN_LAUNCH_PROGRAM_ENV:-} "$build/bin/tallynest" 2>"$work/err" >"$work/out" &
    pid=$!
    for _ in $(seq 1 600); do grep -q "content appeared" "$work/err" && return 0; sleep 0.05; done
  else
    # shellcheck disable=SC2046
    env $(home_env bare) TN_BARE_HOLD=1 "$build/bin/bare_webview" "$here/bare_webview.html" \
      "$build/share/tallynest/main.jsbundle" 2>"$work/err" >"$work/out" &
    pid=$!
    for _ in $(seq 1 600); do grep -q "first paint" "$work/out" && return 0; sleep 0.05; done
  fi
  echo "bench: $kind showed no content within 30 s" >&2
  return 1
}
stop_shown() { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }

# One launch of our program with the sample UI shown: appends its PSS in MB, all processes, the
# host alone and the engine's processes, to the files PREFIX-total, PREFIX-host and PREFIX-engine.
program_memory() {
  local all host
  start_shown program; sleep 2
  all=$(pss_tree "$pid"); host=$(pss_self "$pid")
  echo $((all / 1024)) >>"$1-total"
  echo $((host / 1024)) >>"$1-host"
  echo $(((all - host) / 1024)) >>"$1-engine"
  stop_shown
}

# Strict Base64 decoding of one size (base64_bench's argument), MB/s of three repetitions, one per line.
decode_rates() {
  "$build/bin/base64_bench" --benchmark_filter="BM_Base64DecodeStrict/$1" --benchmark_repetitions=3 \
    --benchmark_format=json 2>/dev/null | sed -n 's/.*"bytes_per_second": *\([-0-9.e+]*\).*/\1/p' | head -n3 |
    awk '{ printf "%.0f\n", $1 / 1e6 }'
}

echo "bench: start to first content ($LAUNCH_RUNS launches each)" >&2
"$here/launch_time.sh" "$build" "$LAUNCH_RUNS" >"$work/launch"
ours=$(sed -n 's/^tallynest: *\(.*\) ms ->.*/\1/p' "$work/launch" | tr ' ' '\n')
bare=$(sed -n 's/^bare webview: *\(.*\) ms ->.*/\1/p' "$work/launch" | tr ' ' '\n')
r=$(ratio "$(median <<<"$ours")" "$(median <<<"$bare")")
row "Start to first content (ms)" "$(spread <<<"$ours")" "$(spread <<<"$bare") bare web view" "$r" "ratio ≤ 1.00" "$(holds "$r" "<=" 1.00)"

echo "bench: memory with the sample UI shown ($MEMORY_RUNS runs each)" >&2
: >"$work/mem-program-total"; : >"$work/mem-program-host"; : >"$work/mem-program-engine"; : >"$work/mem-bare"
for _ in $(seq 1 "$MEMORY_RUNS"); do
  program_memory "$work/mem-program"
  start_shown bare; sleep 2
  echo $(( $(pss_tree "$pid") / 1024 )) >>"$work/mem-bare"
  stop_shown
done
total=$(median <"$work/mem-program-total")
r=$(ratio "$total" "$(median <"$work/mem-bare")")
row "Memory, PSS of host + engine processes (MB)" \
  "$(spread <"$work/mem-program-total") (host $(median <"$work/mem-program-host"))" \
  "$(spread <"$work/mem-bare") bare web view" "$r" "≤ 250 MB" "$(holds "$total" "<=" 250)"

echo "bench: bridge round trip and events ($PAGE_RUNS runs)" >&2
for i in $(seq 1 "$PAGE_RUNS"); do "$build/bin/page_bench" 10000 100000 >"$work/page-$i" 2>/dev/null; done
collect() { cat "$work"/page-* | grep "\"name\":\"$1\"" | field "$2"; }
bridge50=$(collect bridge_round_trip p50_us); raw50=$(collect raw_round_trip p50_us)
bridge99=$(collect bridge_round_trip p99_us); raw99=$(collect raw_round_trip p99_us)
r=$(ratio "$(median <<<"$bridge50")" "$(median <<<"$raw50")")
row "Bridge round trip p50 (µs), 10,000 calls" "$(spread <<<"$bridge50")" "$(spread <<<"$raw50") raw script message" "$r" "ratio ≤ 1.25" "$(holds "$r" "<=" 1.25)"
r=$(ratio "$(median <<<"$bridge99")" "$(median <<<"$raw99")")
row "Bridge round trip p99 (µs)" "$(spread <<<"$bridge99")" "$(spread <<<"$raw99") raw script message" "$r" "≤ 1000 µs" "$(holds "$(median <<<"$bridge99")" "<=" 1000)"
main50=$(collect bridge_round_trip_main_queue p50_us)
main99=$(collect bridge_round_trip_main_queue p99_us)
if [ -n "$main50" ]; then
  r=$(ratio "$(median <<<"$main50")" "$(median <<<"$raw50")")
  row "Bridge round trip to a main-queue method p50 (µs), no queue hops" "$(spread <<<"$main50")" \
    "$(spread <<<"$raw50") raw script message" "$r" "ratio ≤ 1.25" "$(holds "$r" "<=" 1.25)"
  r=$(ratio "$(median <<<"$main99")" "$(median <<<"$raw99")")
  row "Bridge round trip to a main-queue method p99 (µs)" "$(spread <<<"$main99")" \
    "$(spread <<<"$raw99") raw script message" "$r" "≤ 1000 µs" "$(holds "$(median <<<"$main99")" "<=" 1000)"
fi
burst=$(collect event_burst events_per_s)
row "Events in a burst of 100,000 (events/s)" "$(spread <<<"$burst")" "—" "—" "≥ 100,000/s" "$(holds "$(median <<<"$burst")" ">=" 100000)"
row "Single event, send → page → native ack p50 / p99 (µs)" \
  "$(collect event_latency p50_us | spread) / $(collect event_latency p99_us | spread)" "—" "—" "reported" "—"

echo "bench: strict Base64 decoding" >&2
decode=$(decode_rates 268435456)
row "Strict Base64 decode, 256 MiB (MB/s)" "$(spread <<<"$decode")" "—" "—" "≥ 1,000 MB/s" "$(holds "$(median <<<"$decode")" ">=" 1000)"
# The same decoding into memory already in use: what the decoding costs without the faulting in of
# a fresh output buffer, which dominates the large figure on machines where page faults are dear.
small=$(decode_rates 1048576)
row "Strict Base64 decode, 1 MiB, output memory reused (MB/s)" "$(spread <<<"$small")" "—" "—" "reported" "—"

for extra in "$here"/rows.d/*.sh; do
  [ -e "$extra" ] || continue
  # shellcheck source=/dev/null
  . "$extra"
done

echo "| Figure | Ours: median (min–max) | Reference, same run | Ratio | Goal | Holds |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
