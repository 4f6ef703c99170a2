// @ts-check
// The visible log: every event and every promise result the sample receives lands here.
const TNSampleLog = (() => {
  let list = null;
  const pending = [];

  function stamp() {
    return new Date().toISOString().slice(11, 23);
  }

  function add(kind, text) {
    const line = document.createElement('div');
    line.className = kind;
    line.textContent = `${stamp()}  ${kind.padEnd(7)} ${text}`;
    // The same line without the time, for whoever reads the page's console.
    console.log(`TNSample ${kind} ${text}`);
    if (!list) {
      pending.push(line);
      return;
    }
    list.appendChild(line);
    list.scrollTop = list.scrollHeight;
  }

  function describe(value) {
    if (value === undefined) return 'undefined';
    try {
      return JSON.stringify(value);
    } catch (e) {
      return String(value);
    }
  }

  return {
    attach(element) {
      list = element;
      pending.splice(0).forEach((line) => list.appendChild(line));
    },
    event(name, body) {
      add('event', body === undefined ? name : `${name} ${describe(body)}`);
    },
    // Runs a native call and logs how its promise settled.
    call(label, promise) {
      add('call', label);
      return promise.then(
        (value) => { add('resolve', `${label} → ${describe(value)}`); return value; },
        (error) => {
          const code = error && error.code ? error.code : 'Error';
          add('reject', `${label} → ${code}: ${error && error.message ? error.message : describe(error)}`);
          throw error;
        });
    },
    info(text) { add('info', text); },
  };
})();
