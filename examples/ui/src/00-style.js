// @ts-check
// Styles of the sample landing screen, added once to the page's head.
(function installStyle() {
  const css = `
    :root { color-scheme: dark; }
    body { margin: 0; background: rgb(13, 13, 13); color: #e8ecef;
           font: 15px/1.45 "DejaVu Sans", system-ui, sans-serif; }
    .tn-landing { display: grid; grid-template-columns: minmax(420px, 1.2fr) minmax(360px, 1fr);
                  gap: 28px; padding: 36px 44px; box-sizing: border-box; min-height: 100vh; }
    .tn-title { font-size: 40px; font-weight: 700; letter-spacing: -0.5px; margin: 0; }
    .tn-title span { color: #5eead4; }
    .tn-tagline { color: #9aa7ad; margin: 6px 0 22px; }
    .tn-version { color: #9aa7ad; font-size: 13px; }
    .tn-hero { position: relative; border-radius: 18px; overflow: hidden; aspect-ratio: 16 / 9;
               background: linear-gradient(135deg, #12343b, #0f1f24 60%, #1a1a1a); display: block; }
    .tn-hero-label { position: absolute; left: 18px; bottom: 14px; color: #cfe9e4; font-size: 13px; }
    .tn-card { background: #161b1e; border: 1px solid #243036; border-radius: 14px; padding: 18px 20px;
               margin-bottom: 18px; }
    .tn-card h2 { font-size: 15px; margin: 0 0 12px; color: #cfd8dc; font-weight: 600; }
    .tn-button { background: #0fa37f; color: #04120e; border: 0; border-radius: 9px; padding: 9px 14px;
                 font-weight: 600; margin: 0 8px 8px 0; cursor: pointer; }
    .tn-button.secondary { background: #263238; color: #e8ecef; }
    .tn-log { font: 12px/1.5 "DejaVu Sans Mono", monospace; background: #0b0f11; border-radius: 10px;
              padding: 10px 12px; height: 260px; overflow: auto; white-space: pre-wrap; margin: 0; }
    .tn-menu { border-collapse: collapse; width: 100%; font-size: 13px; }
    .tn-menu td { padding: 3px 8px 3px 0; vertical-align: top; color: #9aa7ad; }
    .tn-menu td:first-child { color: #e8ecef; }
    .tn-menu .tn-menu-last { font-family: "DejaVu Sans Mono", monospace; color: #f5c451; }
    .tn-log .event { color: #f5c451; } .tn-log .resolve { color: #5eead4; } .tn-log .reject { color: #ff8a80; }
  `;
  const style = document.createElement('style');
  style.textContent = css;
  document.head.appendChild(style);
})();
