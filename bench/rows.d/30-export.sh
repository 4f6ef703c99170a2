# Sourced by run_all.sh: a 64 MiB export's Base64 text handed from the page to TNDocumentSaver
# (scripted panel), decoded and written, beside the same bytes written natively in the same run.
echo "bench: 64 MiB export from the page" >&2
if [ -x "$build/bin/page_save_bench" ]; then
  "$build/bin/page_save_bench" --gtest_repeat=3 >"$work/export" 2>/dev/null || true
  text=$(grep '^64' "$work/export" | sed -n 's/.*MB\/s decoded, \([0-9]*\) MB\/s of Base64 text.*/\1/p')
  decoded=$(grep '^64' "$work/export" | sed -n 's/.* \([0-9]*\) MB\/s decoded,.*/\1/p')
  native=$(grep '^64' "$work/export" | sed -n 's/.*written natively: .* \([0-9]*\) MB\/s$/\1/p')
  row "64 MiB export from the page to the saver (MB/s of Base64 text; decoded bytes)" \
    "$(spread <<<"$text"); $(spread <<<"$decoded")" "$(spread <<<"$native") the same bytes written natively" \
    "$(ratio "$(median <<<"${decoded:-0}")" "$(median <<<"${native:-0}")")" "≥ 200 MB/s" \
    "$(holds "$(median <<<"${text:-0}")" ">=" 200)"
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
  row "64 MiB export, call → panel shown (MB/s of Base64 text)" "$(spread <<<"$panel")" "—" "—" "≥ 200 MB/s" \
    "$(holds "$(median <<<"$panel")" ">=" 200)"
  row "64 MiB export, call → file written, scripted answer (MB/s of Base64 text)" "$(spread <<<"$written")" "—" "—" \
    "≥ 200 MB/s" "$(holds "$(median <<<"$written")" ">=" 200)"
  row "64 MiB export, host peak RSS growth (MiB)" "$(spread 1 <<<"$growth")" "64 one decoded copy" \
    "$(ratio "$(median <<<"$growth")" 64)" "≤ 64 MiB" "$(holds "$(median <<<"$growth")" "<=" 64)"
  row "64 MiB export, longest main-loop gap, 5 ms ticker (ms)" "$(spread 1 <<<"$gap")" \
    "$(spread 1 <<<"$idle") the same loop idle" "—" "≤ 50 ms" \
    "$(holds "$(median <<<"$gap")" "<=" 50)"
fi
