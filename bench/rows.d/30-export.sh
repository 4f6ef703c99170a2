# Sourced by run_all.sh: a 64 MiB export's Base64 text handed from the page to TNDocumentSaver
# (scripted panel), decoded and written.
echo "bench: 64 MiB export from the page" >&2
if [ -x "$build/bin/page_save_bench" ]; then
  "$build/bin/page_save_bench" --gtest_repeat=3 >"$work/export" 2>/dev/null || true
  text=$(sed -n 's/.*MB\/s decoded, \([0-9]*\) MB\/s of Base64 text.*/\1/p' "$work/export")
  row "64 MiB export from the page to the saver (MB/s of Base64 text)" "$(spread <<<"$text")" "—" "—" "≥ 200 MB/s" \
    "$(holds "$(median <<<"${text:-0}")" ">=" 200)"
fi
