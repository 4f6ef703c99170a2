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
