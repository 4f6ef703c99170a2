// @ts-check
// The root component: the landing screen of the sample UI layer.
TNRuntime.registerComponent('TallyNestMobile', (root) => {
  root.innerHTML = '';
  const page = document.createElement('div');
  page.className = 'tn-landing';
  page.innerHTML = `
    <main>
      <h1 class="tn-title">TallyNest<span>.AI</span></h1>
      <p class="tn-tagline">Your money, counted and calm. Sample UI layer of the desktop host.</p>
      <tn-hero-video class="tn-hero" id="tn-hero" src="intro" fallback-src="intro"></tn-hero-video>
      <p class="tn-hero-caption">Hero video: the intro resource, muted and looping.</p>
      <tn-hero-video class="tn-hero" id="tn-hero-remote" style="width: 50%"
                     src="http://127.0.0.1:9/hero.mp4" fallback-src="intro"></tn-hero-video>
      <p class="tn-hero-caption">A remote source on a closed port, which falls back to the intro.</p>
      <section class="tn-card" style="margin-top: 22px">
        <h2>Sign in</h2>
        <button class="tn-button secondary" disabled>Continue with Google</button>
        <div class="tn-version" id="tn-version">Runtime ${TNRuntime.version}</div>
      </section>
    </main>
    <aside>
      <div id="tn-menu-commands"></div>
      <div id="tn-services"></div>
      <section class="tn-card">
        <h2>Events and results</h2>
        <pre class="tn-log" id="tn-log"></pre>
      </section>
    </aside>`;
  const captions = document.createElement('style');
  captions.textContent = '.tn-hero-caption { color: #9aa7ad; font-size: 13px; margin: 8px 0 16px; }';
  page.prepend(captions);
  root.appendChild(page);
  TNSampleLog.attach(page.querySelector('#tn-log'));
  TNSampleMenuCard.render(page.querySelector('#tn-menu-commands'));
  tnRenderServices(page.querySelector('#tn-services'));
  TNSampleLog.info('TallyNestMobile rendered');
});
