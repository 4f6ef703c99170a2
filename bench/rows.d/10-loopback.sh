# Sourced by run_all.sh: the loopback sign-in listener. The goal is to be faster at both than a
# widely used sign-in library's one-shot loopback listener, measured once on this kind of machine
# (0.45–0.66 ms at the median, 0.8–1.1 ms at p99) and not in this run: a figure of the goal, not a
# reference.
echo "bench: loopback sign-in listener ($PAGE_RUNS runs)" >&2
: >"$work/loopback"
for _ in $(seq 1 "$PAGE_RUNS"); do "$build/bin/loopback_oauth_bench" 1000 >>"$work/loopback" 2>/dev/null; done
p50=$(sed -n 's/.*p50 \([0-9.]*\) ms.*/\1/p' "$work/loopback")
p99=$(sed -n 's/.*p99 \([0-9.]*\) ms.*/\1/p' "$work/loopback")
answers=$(sed -n 's/^404 answers on one listener: \([0-9.]*\) per second/\1/p' "$work/loopback")
row "Loopback start → callback resolved p50 / p99 (ms)" "$(spread 3 <<<"$p50") / $(spread 3 <<<"$p99")" \
  "—" "—" "p50 < 0.45, p99 < 0.8 (a widely used library's listener, measured once: 0.45–0.66 / 0.8–1.1)" \
  "$( [ "$(holds "$(median <<<"${p50:-999}")" "<" 0.45)" = yes ] && [ "$(holds "$(median <<<"${p99:-999}")" "<" 0.8)" = yes ] && echo yes || echo no)"
row "Loopback 404 answers on one listener (per second)" "$(spread <<<"$answers")" "—" "—" "reported" "—"
