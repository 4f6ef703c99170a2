# Sourced by run_all.sh: a 64 MiB export's Base64 text handed from the page to TNDocumentSaver
# (scripted panel) through a real web view: from the call to the panel shown and to the file
# written, the growth of the host's peak memory and the longest the main loop went without a turn,
# beside the same bytes written natively and the engine alone carrying the same text over the page
# scheme (scheme_path_bench), in the same run.
echo "bench: 64 MiB export from the page" >&2
if [ -x "$build/bin/page_save_bench" ]; then
  anchor=""
  if [ -x "$build/bin/scheme_path_bench" ]; then
    # One process, and so one new page and web process, for each run, as each export below gets:
    # a page's later sends run faster than its first, so runs in one page would compare a warm
    # engine with our cold ones.
    : >"$work/scheme-path"
    for _ in 1 2 3; do "$build/bin/scheme_path_bench" 64 1 >>"$work/scheme-path" 2>/dev/null || true; done
    anchor=$(sed -n 's/^64 MiB.* ms \([0-9]*\) MB\/s,.*/\1/p' "$work/scheme-path")
  fi
  "$build/bin/page_save_bench" --gtest_filter='*SixtyFour*' --gtest_repeat=3 >"$work/export" 2>/dev/null || true
  page_panel=$(sed -n 's/^64.* call to panel [0-9.]* ms \([0-9]*\) MB\/s,.*/\1/p' "$work/export")
  page_written=$(sed -n 's/^64.* call to written [0-9.]* ms \([0-9]*\) MB\/s,.*/\1/p' "$work/export")
  page_growth=$(sed -n 's/^64.* peak RSS growth \([0-9.]*\) MiB,.*/\1/p' "$work/export")
  page_gap=$(sed -n 's/^64.* longest main-loop gap \([0-9.]*\) ms.*/\1/p' "$work/export")
  page_idle=$(sed -n 's/^64.*(idle \([0-9.]*\) ms)/\1/p' "$work/export")
  native=$(sed -n 's/^64.*written natively: .* \([0-9]*\) MB\/s$/\1/p' "$work/export")
  panel_ratio=$(ratio "$(median <<<"${page_panel:-0}")" "$(median <<<"${anchor:-0}")")
  panel_holds=no
  if [ "$(holds "$(median <<<"${page_panel:-0}")" ">=" 200)" = yes ] && [ "$(holds "$panel_ratio" ">=" 0.90)" = yes ]; then
    panel_holds=yes
  fi
  row "64 MiB export from the page, call → panel shown (MB/s of Base64 text)" "$(spread <<<"$page_panel")" \
    "$(spread <<<"$anchor") the engine alone, the same text as page-scheme bodies" "$panel_ratio" \
    "ratio ≥ 0.90 and ≥ 200 MB/s" "$panel_holds"
  row "64 MiB export from the page, call → file written, scripted answer (MB/s of Base64 text)" \
    "$(spread <<<"$page_written")" "$(spread <<<"$native") the same bytes written natively (MB/s of bytes)" "—" \
    "≥ 170 MB/s" "$(holds "$(median <<<"${page_written:-0}")" ">=" 170)"
  # The goal is one copy of the Base64 text, 64 MiB × 4 / 3 = 85.3 MiB, and 8 MiB more; the
  # engine's own copies in the host process count against it.
  row "64 MiB export from the page, host peak RSS growth (MiB)" "$(spread 1 <<<"$page_growth")" "—" "—" \
    "≤ 93.3 MiB, the Base64 text's size (85.3) + 8" "$(holds "$(median <<<"${page_growth:-999}")" "<=" 93.3)"
  gap_goal=$(awk -v i="$(median <<<"${page_idle:-0}")" 'BEGIN { printf "%.1f", i + 10 }')
  row "64 MiB export from the page, longest main-loop gap, 5 ms ticker (ms)" "$(spread 1 <<<"$page_gap")" \
    "$(spread 1 <<<"$page_idle") the same loop idle" "—" "≤ the idle loop's + 10 ms" \
    "$(holds "$(median <<<"${page_gap:-999}")" "<=" "$gap_goal")"
fi

# The saver's own figures for a 64 MiB export handed over natively (no engine): from the call to
# the panel shown and to the file written (scripted answer), the growth of the host's peak
# resident memory, and the longest the main loop went without a turn (a 5 ms ticker).
echo "bench: 64 MiB export, the saver's own figures" >&2
if "$build/bin/export_save_bench" --figures 3 >"$work/export-figures" 2>/dev/null; then
  panel=$(sed -n 's/.*call to panel [0-9.]* ms \([0-9]*\) MB\/s,.*/\1/p' "$work/export-figures")
  written=$(sed -n 's/.*call to written [0-9.]* ms \([0-9]*\) MB\/s,.*/\1/p' "$work/export-figures")
  growth=$(sed -n 's/.*peak RSS growth \([0-9.]*\) MiB,.*/\1/p' "$work/export-figures")
  gap=$(sed -n 's/.*longest main-loop gap \([0-9.]*\) ms.*/\1/p' "$work/export-figures")
  idle=$(sed -n 's/.*(idle \([0-9.]*\) ms)/\1/p' "$work/export-figures")
  row "64 MiB export handed over natively, no page, call → panel shown (MB/s of Base64 text)" "$(spread <<<"$panel")" "—" "—" "≥ 200 MB/s" \
    "$(holds "$(median <<<"$panel")" ">=" 200)"
  row "64 MiB export handed over natively, call → file written, scripted answer (MB/s of Base64 text)" "$(spread <<<"$written")" "—" "—" \
    "≥ 200 MB/s" "$(holds "$(median <<<"$written")" ">=" 200)"
  # Decoded a piece at a time through one reused buffer; decoding it whole would need the whole
  # decoded size, which is the goal's bound.
  row "64 MiB export handed over natively, decoded piece by piece, host peak RSS growth (MiB)" "$(spread 1 <<<"$growth")" \
    "—" "—" "< 64 MiB, the size of the decoded export" "$(holds "$(median <<<"${growth:-999}")" "<" 64)"
  row "64 MiB export handed over natively, longest main-loop gap, 5 ms ticker (ms)" "$(spread 1 <<<"$gap")" \
    "$(spread 1 <<<"$idle") the same loop idle" "—" "≤ 50 ms" \
    "$(holds "$(median <<<"$gap")" "<=" 50)"
fi
