# Sourced by run_all.sh: a 512 MiB update image from a local server, against `curl -o` of the
# same file in the same run, with a listener attached and progress events flowing.
echo "bench: update download, 512 MiB" >&2
"$build/bin/update_download_bench" 512 3 >"$work/download" 2>/dev/null
ratio_dl=$(sed -n 's/^ratio module\/curl: \([0-9.]*\).*/\1/p' "$work/download")
module_dl=$(sed -n 's/^module: *\([0-9.]*\) MiB\/s, \([0-9]*\) progress events\/s/\1 MiB\/s, \2 events\/s/p' "$work/download")
curl_dl=$(sed -n 's/^curl -o: \([0-9.]*\) MiB\/s/\1 MiB\/s/p' "$work/download")
row "Download of 512 MiB, best of 3 (throughput)" "$module_dl" "$curl_dl curl -o" "$ratio_dl" "ratio ≥ 0.90" \
  "$(holds "${ratio_dl:-0}" ">=" 0.90)"
