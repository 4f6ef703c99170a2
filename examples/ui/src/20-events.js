// Listens for every event the host sends, so a person can see each menu command arrive.
const TNSampleEvents = [
  'TNImportDataRequested',
  'TNImportCsvRequested',
  'TNExportRequested',
  'TNLogoutRequested',
  'TNPreferencesRequested',
  'TNCheckForUpdatesRequested',
];

function tnListenForHostEvents() {
  TNSampleEvents.forEach((name) => {
    TNRuntime.DeviceEventEmitter.addListener(name, (body) => TNSampleLog.event(name, body));
  });
  TNRuntime.Linking.addEventListener('url', ({ url }) => TNSampleLog.event('url', { url }));
}
