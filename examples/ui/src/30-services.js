// @ts-check
// One control per native service the host offers. Each entry: a label and what it runs.
const TNSampleServices = [
  {
    title: 'Browser',
    controls: [
      {
        label: 'Open tallynest.ai in the browser',
        run: () => TNSampleLog.call('Linking.openURL', TNRuntime.Linking.openURL('https://tallynest.ai/')),
      },
    ],
  },
];

function tnRenderServices(container) {
  TNSampleServices.forEach((service) => {
    const card = document.createElement('section');
    card.className = 'tn-card';
    const heading = document.createElement('h2');
    heading.textContent = service.title;
    card.appendChild(heading);
    service.controls.forEach((control) => {
      const button = document.createElement('button');
      button.className = 'tn-button';
      button.textContent = control.label;
      // A rejection is already in the log; nothing more to do with it here.
      button.addEventListener('click', () => control.run().catch(() => {}));
      card.appendChild(button);
    });
    // A service may add more to its card (where it shows its answers).
    if (service.render) service.render(card);
    container.appendChild(card);
  });
}
