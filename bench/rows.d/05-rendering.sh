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
  program_env=${choice#*|}
  echo "bench: rendering, $label ($RENDER_RUNS launches, $MEMORY_RUNS memory runs)" >&2
  TN_LAUNCH_PROGRAM_ENV=$program_env "$here/launch_time.sh" "$build" "$RENDER_RUNS" >"$work/render-launch"
  ours=$(sed -n 's/^tallynest: *\(.*\) ms ->.*/\1/p' "$work/render-launch" | tr ' ' '\n')
  bare=$(sed -n 's/^bare webview: *\(.*\) ms ->.*/\1/p' "$work/render-launch" | tr ' ' '\n')
  row "Start to first content, $label (ms)" "$(spread <<<"$ours")" "$(spread <<<"$bare") bare web view" \
    "$(ratio "$(median <<<"$ours")" "$(median <<<"$bare")")" "reported" "—"
  : >"$work/render-mem"; : >"$work/render-host"; : >"$work/render-web"
  for _ in $(seq 1 "$MEMORY_RUNS"); do
    start_shown program; sleep 2
    all=$(pss_tree "$pid"); host=$(pss_self "$pid")
    echo $((all / 1024)) >>"$work/render-mem"
    echo $((host / 1024)) >>"$work/render-host"
    echo $(((all - host) / 1024)) >>"$work/render-web"
    stop_shown
  done
  row "Memory, $label (MB)" \
    "$(spread <"$work/render-mem") (host $(median <"$work/render-host"), engine $(median <"$work/render-web"))" \
    "$bare_mem bare web view" "$(ratio "$(median <"$work/render-mem")" "$bare_mem")" "reported" "—"
done
program_env=
