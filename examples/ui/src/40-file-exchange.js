// @ts-check
// File exchange: choose a statement to upload (its size and SHA-256 read in the page), and save a small export where the user chooses.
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

  function hex(buffer) {
    return Array.from(new Uint8Array(buffer), (byte) => byte.toString(16).padStart(2, '0')).join('');
  }

  // Reads the picked file as an upload would, and shows its size and SHA-256 below the answer.
  async function describePicked(result) {
    const lines = [JSON.stringify(result, null, 1)];
    show(lines.concat('Reading…').join('\n'));
    try {
      const response = await fetch(result.uri);
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      const bytes = await response.arrayBuffer();
      const digest = hex(await crypto.subtle.digest('SHA-256', bytes));
      lines.push(`${bytes.byteLength} bytes`, `SHA-256 ${digest}`);
      TNSampleLog.info(`Upload read ${result.name}: ${bytes.byteLength} bytes, SHA-256 ${digest}`);
    } catch (error) {
      lines.push(`Could not read the file: ${error && error.message}`);
      TNSampleLog.info(`Upload could not read ${result.name}: ${error && error.message}`);
    }
    show(lines.join('\n'));
  }

  function upload() {
    const picker = TNRuntime.NativeModules.TNDocumentPicker;
    return TNSampleLog.call('TNDocumentPicker.pick', picker.pick({ allowedExtensions: uploadTypes })).then(
      (result) => {
        if (result) describePicked(result);
        else show('No file chosen');
        return result;
      },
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
