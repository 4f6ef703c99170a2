# Sourced by run_all.sh: a 512 MiB update image from a local server, against `curl -o` of the
# same file in the same run, with a listener attached and progress events flowing; once more with
# the image's SHA-256 given, against curl -o, the flush and sha256sum of the same file; once more
# signed by a publisher's key the module carries, against curl -o, the flush and minisign -V. The module
# flushes the image before it opens it; the goal compares it with curl -o followed by a flush of
# the same file. Also the longest the main loop went without a turn while the module downloaded.
echo "bench: update download, 512 MiB" >&2
"$build/bin/update_download_bench" 512 3 >"$work/download" 2>/dev/null
ratio_dl=$(sed -n 's/^ratio module\/curl+flush: \([0-9.]*\).*/\1/p' "$work/download")
ratio_plain=$(sed -n 's/^ratio module\/curl: \([0-9.]*\).*/\1/p' "$work/download")
module_dl=$(sed -n 's/^module: *\([0-9.]*\) MiB\/s, \([0-9]*\) progress events\/s/\1 MiB\/s, \2 events\/s/p' "$work/download")
curl_dl=$(sed -n 's/^curl -o: \([0-9.]*\) MiB\/s/\1 MiB\/s/p' "$work/download")
curl_flushed=$(sed -n 's/^curl -o + flush: \([0-9.]*\) MiB\/s/\1 MiB\/s/p' "$work/download")
ratio_sum=$(sed -n 's/^ratio module with sha256\/curl+flush+sha256sum: \([0-9.]*\).*/\1/p' "$work/download")
module_sum=$(sed -n 's/^module with sha256: \([0-9.]*\) MiB\/s/\1 MiB\/s/p' "$work/download")
curl_sum=$(sed -n 's/^curl -o + flush + sha256sum: \([0-9.]*\) MiB\/s/\1 MiB\/s/p' "$work/download")
ratio_sig=$(sed -n 's/^ratio module with signature\/curl+flush+minisign: \([0-9.]*\).*/\1/p' "$work/download")
module_sig=$(sed -n 's/^module with signature: \([0-9.]*\) MiB\/s/\1 MiB\/s/p' "$work/download")
curl_sig=$(sed -n 's/^curl -o + flush + minisign -V: \([0-9.]*\) MiB\/s/\1 MiB\/s/p' "$work/download")
gap_dl=$(sed -n 's/^round [0-9]*:.*longest main-loop gap \([0-9.]*\) ms.*/\1/p' "$work/download")
idle_dl=$(sed -n 's/^round [0-9]*:.*(idle \([0-9.]*\) ms)/\1/p' "$work/download")
row "Download of 512 MiB, best of 3 (throughput)" "$module_dl" "$curl_flushed curl -o + flush ($curl_dl curl -o alone, ratio $ratio_plain)" \
  "$ratio_dl" "ratio ≥ 0.90" "$(holds "${ratio_dl:-0}" ">=" 0.90)"
row "Download of 512 MiB with its SHA-256 checked, best of 3 (throughput)" "$module_sum" \
  "$curl_sum curl -o + flush + sha256sum" "$ratio_sum" "ratio ≥ 0.90" "$(holds "${ratio_sum:-0}" ">=" 0.90)"
row "Download of 512 MiB with its signature checked, best of 3 (throughput)" "$module_sig" \
  "$curl_sig curl -o + flush + minisign -V" "$ratio_sig" "ratio ≥ 0.90" "$(holds "${ratio_sig:-0}" ">=" 0.90)"
row "Download of 512 MiB, longest main-loop gap, 5 ms ticker (ms)" "$(spread 1 <<<"$gap_dl")" \
  "$(spread 1 <<<"$idle_dl") the same loop idle" "—" "≤ 50 ms" \
  "$(holds "$(median <<<"${gap_dl:-999}")" "<=" 50)"
