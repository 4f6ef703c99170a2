// @ts-check
// File exchange: choose a statement to upload, and save a small export where the user chooses.
// File ▸ Upload Statement and File ▸ Export ▸ … run the same controls (20-events.js).
const TNSampleFileExchange = (() => {
  const uploadTypes = ['pdf', 'csv', 'ofx', 'qfx', 'qif', 'xls', 'xlsx', 'json', 'txt', 'xml'];
  const sampleRows = [
    ['date', 'payee', 'amount'],
    ['2026-07-01', 'Rent', '-1250.00'],
    ['2026-07-03', 'Salary', '3400.00'],
    ['2026-07-05', 'Groceries', '-86.40'],
  ];
  let shown = null;  // where the last answer is shown

  function show(text) {
    if (shown) shown.textContent = text;
  }

  // Base64 of the UTF-8 bytes of text, in slices so a long export does not overflow the stack.
  function base64(text) {
    const bytes = new TextEncoder().encode(text);
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }

  // The sample can write three of the menu's formats itself; the others become CSV.
  function exportText(format) {
    if (format === 'json') {
      const [head, ...rows] = sampleRows;
      const records = rows.map((row) => Object.fromEntries(row.map((cell, i) => [head[i], cell])));
      return { extension: 'json', text: `${JSON.stringify({ transactions: records }, null, 2)}\n` };
    }
    if (format === 'qif') {
      const body = sampleRows.slice(1).map(([date, payee, amount]) => `D${date}\nP${payee}\nT${amount}\n^`).join('\n');
      return { extension: 'qif', text: `!Type:Bank\n${body}\n` };
    }
    return { extension: 'csv', text: `${sampleRows.map((row) => row.join(',')).join('\n')}\n` };
  }

  function upload() {
    const picker = TNRuntime.NativeModules.TNDocumentPicker;
    return TNSampleLog.call('TNDocumentPicker.pick', picker.pick({ allowedExtensions: uploadTypes })).then(
      (result) => { show(result ? JSON.stringify(result, null, 1) : 'No file chosen'); return result; },
      (error) => { show(`Upload failed: ${error && error.code}`); throw error; });
  }

  function exportAs(format) {
    const made = exportText(format || 'csv');
    if (format && made.extension !== format) TNSampleLog.info(`The sample writes ${format} as CSV`);
    const saver = TNRuntime.NativeModules.TNDocumentSaver;
    const options = { defaultName: 'tallynest-export', extension: made.extension, base64Data: base64(made.text) };
    return TNSampleLog.call(`TNDocumentSaver.save ${made.extension}`, saver.save(options)).then(
      (result) => { show(result ? `Saved ${result.path}` : 'Export cancelled'); return result; },
      (error) => { show(`Export failed: ${error && error.code}: ${error && error.message}`); throw error; });
  }

  return {
    upload,
    exportAs,
    attach(element) { shown = element; },
  };
})();

TNSampleServices.push({
  title: 'File exchange',
  controls: [
    { label: 'Upload statement', run: () => TNSampleFileExchange.upload() },
    { label: 'Export CSV', run: () => TNSampleFileExchange.exportAs('csv') },
    { label: 'Export JSON', run: () => TNSampleFileExchange.exportAs('json') },
  ],
  // The answer of the last upload or export, below the controls.
  render(card) {
    const answer = document.createElement('pre');
    answer.className = 'tn-log';
    answer.id = 'tn-file-exchange-answer';
    answer.textContent = 'Nothing chosen yet';
    card.appendChild(answer);
    TNSampleFileExchange.attach(answer);
  },
});
