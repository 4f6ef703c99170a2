# Sourced by run_all.sh: a 1 GiB picked file read in the page (pick answered by a scripted panel,
# then fetch(uri) to the last byte), beside WebKit alone serving the same file through a custom
# scheme to a bare page in the same run (a file stream and a mapped file; the faster is the
# reference), with the host's peak RSS growth during the read.
echo "bench: 1 GiB picked file read in the page" >&2
if [ -x "$build/bin/picked_read_bench" ] && [ -x "$build/bin/bare_scheme_read" ]; then
  picked_file="$work/picked-1g.csv"
  head -c $((1 << 30)) /dev/urandom >"$picked_file"
  cat "$picked_file" >/dev/null  # in the page cache for every reader alike
  TN_PICKED_READ_FILE="$picked_file" "$build/bin/picked_read_bench" --gtest_repeat=3 >"$work/picked" 2>/dev/null || true
  "$build/bin/bare_scheme_read" "$picked_file" 3 >"$work/bare-read" 2>/dev/null || true
  rm -f "$picked_file"
  picked=$(sed -n 's/^picked: [0-9.]* ms \([0-9]*\) MB\/s.*/\1/p' "$work/picked")
  growth=$(sed -n 's/^picked: .* peak RSS growth \([0-9.]*\) MiB/\1/p' "$work/picked")
  stream=$(sed -n 's/^stream: [0-9.]* ms \([0-9]*\) MB\/s.*/\1/p' "$work/bare-read")
  mapped=$(sed -n 's/^mapped: [0-9.]* ms \([0-9]*\) MB\/s.*/\1/p' "$work/bare-read")
  stream_median=$(median <<<"${stream:-0}")
  mapped_median=$(median <<<"${mapped:-0}")
  if awk -v s="$stream_median" -v m="$mapped_median" 'BEGIN { exit !(m > s) }'; then
    anchor="$mapped" anchor_kind="mapped file" other="$stream" other_kind="file stream"
  else
    anchor="$stream" anchor_kind="file stream" other="$mapped" other_kind="mapped file"
  fi
  picked_ratio=$(ratio "$(median <<<"${picked:-0}")" "$(median <<<"${anchor:-0}")")
  row "1 GiB picked file read in the page, call → last byte (MB/s)" "$(spread <<<"${picked:-0}")" \
    "$(spread <<<"${anchor:-0}") WebKit alone, custom scheme, $anchor_kind ($(spread <<<"${other:-0}") $other_kind)" \
    "$picked_ratio" "ratio ≥ 0.90" "$(holds "$picked_ratio" ">=" 0.90)"
  row "1 GiB picked file read in the page, host peak RSS growth (MiB)" "$(spread 1 <<<"${growth:-0}")" "—" "—" \
    "≤ 16 MiB" "$(holds "$(median <<<"${growth:-999}")" "<=" 16)"
fi
