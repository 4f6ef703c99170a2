// @ts-check
// The keychain card: saves one value under the key "sample-token" in the desktop's keychain,
// reads it back and removes it. The value is a secret: it is never written to the log or the
// console, and reading it back shows only how long it is and whether it matches the field.
const TNSampleKeychain = (() => {
  const key = 'sample-token';
  const keychain = () => TNRuntime.NativeModules.TNKeychain;
  let field = null;
  let outcome = null;

  function show(text, kind) {
    if (!outcome) return;
    outcome.textContent = text;
    outcome.className = `tn-update-note ${kind}`;
  }

  // Logs the call and its outcome, leaving any value out.
  async function run(name, promise, describe) {
    TNSampleLog.info(`call TNKeychain.${name}("${key}")`);
    try {
      const result = await promise;
      const text = describe(result);
      TNSampleLog.info(`TNKeychain.${name}: ${text}`);
      show(text, 'ok');
      return result;
    } catch (error) {
      TNSampleLog.info(`TNKeychain.${name} rejected: ${error.code}: ${error.message}`);
      show(`${error.code}: ${error.message}`, 'failed');
      throw error;
    }
  }

  return {
    render(card) {
      field = document.createElement('input');
      field.className = 'tn-update-field';
      field.id = 'tn-keychain-value';
      field.type = 'password';
      field.autocomplete = 'off';
      field.placeholder = `a value to keep under "${key}"`;
      outcome = document.createElement('div');
      outcome.className = 'tn-update-note';
      card.insertBefore(field, card.querySelector('button'));
      card.appendChild(outcome);
    },
    save: () => run('setItem', keychain().setItem(key, field ? field.value : ''), () => 'saved in the keychain'),
    read: () =>
      run('getItem', keychain().getItem(key), (value) =>
        value === null
          ? 'nothing stored'
          : `read back ${value.length} characters, ${field && value === field.value ? 'the same as the field' : 'not the field\'s text'}`),
    remove: () => run('removeItem', keychain().removeItem(key), () => 'removed'),
  };
})();

TNSampleServices.push({
  title: 'Keychain',
  controls: [
    { label: 'Save', run: () => TNSampleKeychain.save() },
    { label: 'Read', run: () => TNSampleKeychain.read() },
    { label: 'Remove', run: () => TNSampleKeychain.remove() },
  ],
  render: (card) => TNSampleKeychain.render(card),
});
