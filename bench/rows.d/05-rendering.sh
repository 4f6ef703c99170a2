# Sourced by run_all.sh: what each way of drawing costs. The program picks its rendering at start
# from the display's GL; the user's GSK_RENDERER and WEBKIT_{DISABLE,FORCE}_COMPOSITING_MODE win
# over that choice, which is how each one is forced here. Start to first content against the bare
# web view of the same launch run, memory (PSS, host + engine processes, sample UI shown) against
# the bare view measured above.
RENDER_RUNS=${TN_BENCH_RENDER_RUNS:-5}
choices=(
  "chosen at start (cairo, no compositing here)|"
  "GTK GL renderer + engine compositing (a hardware driver's choice)|GSK_RENDERER=gl WEBKIT_FORCE_COMPOSITING_MODE=1"
  "cairo + engine compositing|GSK_RENDERER=cairo WEBKIT_FORCE_COMPOSITING_MODE=1"
  "GTK GL renderer, no compositing|GSK_RENDERER=gl WEBKIT_DISABLE_COMPOSITING_MODE=1"
)
bare_mem=$(median <"$work/mem-bare")
for choice in "${choices[@]}"; do
  label=${choice%%|*}
  # Read by launch_time.sh and by start_shown.
  export TN_LAUNCH_PROGRAM_ENV=${choice#*|}
  echo "bench: rendering, $label ($RENDER_RUNS launches, $MEMORY_RUNS memory runs)" >&2
  "$here/launch_time.sh" "$build" "$RENDER_RUNS" >"$work/render-launch"
  ours=$(sed -n 's/^tallynest: *\(.*\) ms ->.*/\1/p' "$work/render-launch" | tr ' ' '\n')
  bare=$(sed -n 's/^bare webview: *\(.*\) ms ->.*/\1/p' "$work/render-launch" | tr ' ' '\n')
  row "Start to first content, $label (ms)" "$(spread <<<"$ours")" "$(spread <<<"$bare") bare web view" \
    "$(ratio "$(median <<<"$ours")" "$(median <<<"$bare")")" "reported" "—"
  : >"$work/render-total"; : >"$work/render-host"; : >"$work/render-engine"
  for _ in $(seq 1 "$MEMORY_RUNS"); do program_memory "$work/render"; done
  row "Memory, $label (MB)" \
    "$(spread <"$work/render-total") (host $(median <"$work/render-host"), engine $(median <"$work/render-engine"))" \
    "$bare_mem bare web view" "$(ratio "$(median <"$work/render-total")" "$bare_mem")" "reported" "—"
done
unset TN_LAUNCH_PROGRAM_ENV
