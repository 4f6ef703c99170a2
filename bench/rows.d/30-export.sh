# Sourced by run_all.sh: a 64 MiB export's Base64 text handed from the page to TNDocumentSaver
# (scripted panel) through a real web view: from the call to the panel shown and to the file
# written, the growth of the host's peak memory and the longest the main loop went without a turn,
# beside the same bytes written natively in the same run.
echo "bench: 64 MiB export from the page" >&2
if [ -x "$build/bin/page_save_bench" ]; then
  "$build/bin/page_save_bench" --gtest_filter='*SixtyFour*' --gtest_repeat=3 >"$work/export" 2>/dev/null || true
  page_panel=$(sed -n 's/^64.* call to panel [0-9.]* ms \([0-9]*\) MB\/s,.*/\1/p' "$work/export")
  page_written=$(sed -n 's/^64.* call to written [0-9.]* ms \([0-9]*\) MB\/s,.*/\1/p' "$work/export")
  page_growth=$(sed -n 's/^64.* peak RSS growth \([0-9.]*\) MiB,.*/\1/p' "$work/export")
  page_gap=$(sed -n 's/^64.* longest main-loop gap \([0-9.]*\) ms.*/\1/p' "$work/export")
  page_idle=$(sed -n 's/^64.*(idle \([0-9.]*\) ms)/\1/p' "$work/export")
  native=$(sed -n 's/^64.*written natively: .* \([0-9]*\) MB\/s$/\1/p' "$work/export")
  row "64 MiB export from the page, call → panel shown (MB/s of Base64 text)" "$(spread <<<"$page_panel")" "—" "—" \
    "≥ 200 MB/s" "$(holds "$(median <<<"${page_panel:-0}")" ">=" 200)"
  row "64 MiB export from the page, call → file written, scripted answer (MB/s of Base64 text)" \
    "$(spread <<<"$page_written")" "$(spread <<<"$native") the same bytes written natively (MB/s of bytes)" "—" \
    "≥ 200 MB/s" "$(holds "$(median <<<"${page_written:-0}")" ">=" 200)"
  # The goal is one copy of the Base64 text, 64 MiB × 4 / 3 = 85.3 MiB; the engine's own copies in
  # the host process count against it.
  row "64 MiB export from the page, host peak RSS growth (MiB)" "$(spread 1 <<<"$page_growth")" "—" "—" \
    "≤ 85.3 MiB, the size of the Base64 text" "$(holds "$(median <<<"${page_growth:-999}")" "<=" 85.3)"
  row "64 MiB export from the page, longest main-loop gap, 5 ms ticker (ms)" "$(spread 1 <<<"$page_gap")" \
    "$(spread 1 <<<"$page_idle") the same loop idle" "—" "≤ 50 ms" "$(holds "$(median <<<"${page_gap:-999}")" "<=" 50)"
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
