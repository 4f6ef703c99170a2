// @ts-check
// The menu commands the host sends as events, each with the menu item a person chooses for it.
// Every event lands in the visible log with its body; the card lists the commands and what last
// arrived for each. Upload Statement and Export run the file-exchange controls
// (40-file-exchange.js); a rejection is already in the log.
/**
 * @typedef {object} TNSampleMenuCommand
 * @property {TNRuntime.DeviceEventName} event
 * @property {string} menu
 * @property {string} keys
 * @property {((body?: any) => void) | null} then
 */
/** @type {TNSampleMenuCommand[]} */
const TNSampleMenuCommands = [
  {
    event: 'TNImportDataRequested', menu: 'File ▸ Upload Statement', keys: 'Ctrl+I',
    then: () => TNSampleFileExchange.upload().catch(() => {}),
  },
  { event: 'TNImportCsvRequested', menu: 'File ▸ Import CSV', keys: 'Ctrl+Shift+I', then: null },
  {
    event: 'TNExportRequested', menu: 'File ▸ Export ▸ …', keys: '',
    then: (body) => TNSampleFileExchange.exportAs(body && body.format).catch(() => {}),
  },
  { event: 'TNLogoutRequested', menu: 'File ▸ Log Out', keys: '', then: null },
  { event: 'TNPreferencesRequested', menu: 'TallyNest.AI ▸ Preferences…', keys: 'Ctrl+,', then: null },
  { event: 'TNCheckForUpdatesRequested', menu: 'TallyNest.AI ▸ Check for Updates…', keys: '', then: () => TNSampleUpdate.checkForUpdates() },
];

const TNSampleMenuCard = (() => {
  const last = new Map();   // event name → what last arrived, as shown
  const cells = new Map();  // event name → the cell that shows it

  return {
    render(container) {
      const card = document.createElement('section');
      card.className = 'tn-card';
      const heading = document.createElement('h2');
      heading.textContent = 'Menu commands';
      card.appendChild(heading);
      const table = document.createElement('table');
      table.className = 'tn-menu';
      TNSampleMenuCommands.forEach((command) => {
        const row = table.insertRow();
        row.insertCell().textContent = command.keys ? `${command.menu} (${command.keys})` : command.menu;
        row.insertCell().textContent = command.event;
        const cell = row.insertCell();
        cell.className = 'tn-menu-last';
        cell.textContent = last.get(command.event) ?? '—';
        cells.set(command.event, cell);
      });
      card.appendChild(table);
      container.appendChild(card);
    },
    received(name, body) {
      last.set(name, body === undefined ? 'no body' : JSON.stringify(body));
      const cell = cells.get(name);
      if (cell) cell.textContent = last.get(name);
    },
  };
})();

// Listens once, when the bundle runs, so no event is missed while the screen is being built; the
// log keeps lines that arrive before it is shown.
const tnListenForHostEvents = (() => {
  let listening = false;
  return () => {
    if (listening) return;
    listening = true;
    TNSampleMenuCommands.forEach((command) => {
      TNRuntime.DeviceEventEmitter.addListener(command.event, (body) => {
        TNSampleLog.event(command.event, body);
        TNSampleMenuCard.received(command.event, body);
        if (command.then) command.then(body);
      });
    });
    TNRuntime.Linking.addEventListener('url', ({ url }) => TNSampleLog.event('url', { url }));
  };
})();
tnListenForHostEvents();
