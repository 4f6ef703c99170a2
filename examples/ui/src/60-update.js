// @ts-check
// The update card: the installed version and build, and a download of an update image with a
// progress bar fed by TNAppUpdateProgress (a busy bar while the total is unknown), checked against
// the SHA-256 typed in when there is one and by the publisher's signature pasted in (the text of
// the image's .minisig file, which a program that carries an update key requires), then the
// result or the rejection. The menu's Check for Updates… reads the version again and puts the focus on
// the address field.
const TNSampleUpdate = (() => {
  const module = TNRuntime.NativeModules.TNAppUpdate;
  let versionLine = null;
  let urlField = null;
  let versionField = null;
  let checksumField = null;
  let signatureField = null;
  let bar = null;
  let fill = null;
  let counter = null;
  let outcome = null;

  (function installStyle() {
    const style = document.createElement('style');
    style.textContent = `
      .tn-update-field { width: 100%; box-sizing: border-box; margin: 0 0 8px; padding: 8px 10px;
                         border-radius: 8px; border: 1px solid #243036; background: #0b0f11; color: #e8ecef;
                         font: 13px "DejaVu Sans Mono", monospace; }
      .tn-update-bar { position: relative; height: 10px; border-radius: 5px; background: #0b0f11;
                       overflow: hidden; margin: 4px 0 6px; }
      .tn-update-fill { position: absolute; top: 0; bottom: 0; left: 0; width: 0; background: #5eead4; }
      .tn-update-bar.busy .tn-update-fill { width: 30%; animation: tn-update-busy 1.1s linear infinite; }
      @keyframes tn-update-busy { from { left: -30%; } to { left: 100%; } }
      .tn-update-note { color: #9aa7ad; font-size: 13px; font-family: "DejaVu Sans Mono", monospace;
                        overflow-wrap: anywhere; }
      .tn-update-note.ok { color: #5eead4; } .tn-update-note.failed { color: #ff8a80; }
    `;
    document.head.appendChild(style);
  })();

  function formatBytes(count) {
    if (count < 1024) return `${count} B`;
    if (count < 1024 * 1024) return `${(count / 1024).toFixed(1)} KiB`;
    return `${(count / (1024 * 1024)).toFixed(1)} MiB`;
  }

  function showProgress({ bytesWritten, totalBytes }) {
    if (!bar) return;
    const known = totalBytes >= 0;
    bar.classList.toggle('busy', !known);
    fill.style.width = known ? `${totalBytes > 0 ? Math.min(100, (100 * bytesWritten) / totalBytes) : 100}%` : '';
    counter.textContent = known
      ? `${formatBytes(bytesWritten)} of ${formatBytes(totalBytes)}`
      : `${formatBytes(bytesWritten)} of an unknown size`;
  }

  function showOutcome(text, kind) {
    if (!outcome) return;
    outcome.textContent = text;
    outcome.className = `tn-update-note ${kind}`;
  }

  function readVersion() {
    return TNSampleLog.call('TNAppUpdate.getInstalledVersion', module.getInstalledVersion()).then(({ version, build }) => {
      if (versionLine) versionLine.textContent = `Installed: version ${version}, build ${build}`;
    });
  }

  function download() {
    const url = urlField ? urlField.value.trim() : '';
    const version = versionField ? versionField.value.trim() : '';
    const checksum = checksumField ? checksumField.value.trim() : '';
    const signature = signatureField ? signatureField.value.trim() : '';
    /** @type {{sha256?: string, signature?: string}} */
    const options = {};
    if (checksum) options.sha256 = checksum;
    if (signature) options.signature = `${signature}\n`;
    showOutcome('Downloading…', '');
    if (bar) {
      bar.classList.remove('busy');
      fill.style.width = '0';
      counter.textContent = '';
    }
    return TNSampleLog.call(`TNAppUpdate.downloadAndOpenDmg ${url}`, module.downloadAndOpenDmg(url, version, options)).then(
      (result) => { if (bar) bar.classList.remove('busy'); showOutcome(`Saved and opened: ${result.path}`, 'ok'); return result; },
      (error) => { if (bar) bar.classList.remove('busy'); showOutcome(`${error.code}: ${error.message}`, 'failed'); throw error; });
  }

  // Listens from the start, so the bar moves for a download started by any control.
  new TNRuntime.NativeEventEmitter(module).addListener('TNAppUpdateProgress', (body) => {
    TNSampleLog.event('TNAppUpdateProgress', body);
    showProgress(body);
  });

  return {
    render(card) {
      versionLine = document.createElement('div');
      versionLine.className = 'tn-update-note';
      versionLine.textContent = 'Installed: …';
      urlField = document.createElement('input');
      urlField.className = 'tn-update-field';
      urlField.id = 'tn-update-url';
      urlField.placeholder = 'https://… address of the update image';
      versionField = document.createElement('input');
      versionField.className = 'tn-update-field';
      versionField.id = 'tn-update-version';
      versionField.placeholder = 'version, for the file name (e.g. 1.4.2)';
      checksumField = document.createElement('input');
      checksumField.className = 'tn-update-field';
      checksumField.id = 'tn-update-checksum';
      checksumField.placeholder = 'SHA-256 of the image, 64 hex digits (optional)';
      signatureField = document.createElement('textarea');
      signatureField.className = 'tn-update-field';
      signatureField.id = 'tn-update-signature';
      signatureField.rows = 4;
      signatureField.placeholder = "the image's .minisig file, pasted (needed when this program carries an update key)";
      bar = document.createElement('div');
      bar.className = 'tn-update-bar';
      fill = document.createElement('div');
      fill.className = 'tn-update-fill';
      bar.appendChild(fill);
      counter = document.createElement('div');
      counter.className = 'tn-update-note';
      outcome = document.createElement('div');
      outcome.className = 'tn-update-note';
      // Above the card's buttons, under its heading.
      const first = card.querySelector('button');
      [versionLine, urlField, versionField, checksumField, signatureField].forEach((element) => card.insertBefore(element, first));
      [bar, counter, outcome].forEach((element) => card.appendChild(element));
      readVersion().catch(() => {});
    },
    checkForUpdates() {
      readVersion().catch(() => {});
      if (urlField) urlField.focus();
    },
    download,
    readVersion,
  };
})();

TNSampleServices.push({
  title: 'Update',
  controls: [
    { label: 'Download update', run: () => TNSampleUpdate.download() },
    { label: 'Read installed version', run: () => TNSampleUpdate.readVersion() },
  ],
  render: (card) => TNSampleUpdate.render(card),
});
