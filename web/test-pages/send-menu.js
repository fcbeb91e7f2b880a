// The Send menu module over the stand-in bridge (injected by the test before
// the page loads), hosted by a recording stand-in of the overlay: the test
// sets the bridge's answers, then calls tessarune.create(options).
globalThis.tessarune = {
  page: 'send-menu',
  async create({ copy = true, paste = false, expiry = '30d' } = {}) {
    const { createSend } = await import('../send/send-menu.js');
    const menu = document.getElementById('menu');
    const host = {
      calls: [],
      paste_value: paste,
      copy_answer: copy,
    };
    const send = createSend({
      menu,
      copy: async () => {
        host.calls.push('copy');
        return host.copy_answer;
      },
      close: () => {
        host.calls.push('close');
        menu.hidden = true;
      },
      done: (link) => host.calls.push(`done ${link}`),
      error: (text) => host.calls.push(`error ${text}`),
      paste: {
        get: () => host.paste_value,
        set: (value) => {
          host.calls.push(`paste ${value}`);
          host.paste_value = value;
        },
      },
      expiry: () => expiry,
      relayout: () => host.calls.push('relayout'),
    });
    globalThis.host = host;
    globalThis.send = send;
    globalThis.open_menu = async () => {
      menu.hidden = false;
      await send.render();
    };
  },
};
