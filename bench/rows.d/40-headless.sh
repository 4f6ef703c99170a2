# Sourced by run_all.sh: tn-headless's resident memory over a long run of page calls, answered in
# rounds of 10,000 as a steady caller would send them. The transport forgets each call once its
# answer is printed, so the memory after 400,000 calls stays within a few MiB of that after 50,000.
echo "bench: tn-headless memory over 400,000 calls" >&2
headless_rss() {
  local n=$1 pid sent batch
  rm -f "$work/headless-in"; mkfifo "$work/headless-in"; : >"$work/headless-out"
  "$build/bin/tn-headless" <"$work/headless-in" >"$work/headless-out" 2>/dev/null &
  pid=$!
  exec 3>"$work/headless-in"
  for ((sent = 0; sent < n; )); do
    batch=$(( n - sent < 10000 ? n - sent : 10000 ))
    awk -v from="$sent" -v n="$batch" 'BEGIN { for (i = 1; i <= n; i++)
      printf "{\"id\":%d,\"module\":\"TNLoopbackOAuth\",\"method\":\"getRandomBytes\",\"args\":[16]}\n", from + i }' >&3
    sent=$(( sent + batch ))
    while [ "$(wc -l <"$work/headless-out")" -lt "$sent" ]; do
      # A tn-headless that has ended answers nothing more: no figure, rather than a wait for ever.
      if ! kill -0 "$pid" 2>/dev/null; then
        echo "bench: tn-headless ended after $(wc -l <"$work/headless-out") of $sent answers" >&2
        exec 3>&-
        return 0
      fi
      sleep 0.05
    done
  done
  awk '/^VmRSS:/ { printf "%.1f\n", $2 / 1024 }' "/proc/$pid/status"
  exec 3>&-
  wait "$pid" || true
}
rss_short=$(headless_rss 50000)
rss_long=$(headless_rss 400000)
if [ -n "$rss_short" ] && [ -n "$rss_long" ]; then
  growth=$(awk -v a="$rss_long" -v b="$rss_short" 'BEGIN { printf "%.1f", a - b }')
  row "tn-headless resident memory after 400,000 calls (MiB)" "$rss_long" "$rss_short after 50,000 calls" \
    "$(ratio "$rss_long" "$rss_short")" "≤ 8 MiB more" "$(holds "$growth" "<=" 8)"
else
  row "tn-headless resident memory after 400,000 calls (MiB)" "—" "tn-headless ended early" "—" "≤ 8 MiB more" "no"
fi
