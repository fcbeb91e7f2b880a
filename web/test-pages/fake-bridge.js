// A stand-in for the shell's page bridge, for page tests outside the shell.
// Tests steer it through window.fake_bridge: answers per command, refused
// built-in commands, and events sent to the registered listeners.
const fake = {
  calls: [],
  handlers: new Map(),
  refused: new Set(),
  listeners: new Map(),
  callbacks: new Map(),
  on(cmd, handler) {
    this.handlers.set(cmd, handler);
  },
  emit(event, payload) {
    for (const [id, listener] of this.listeners) {
      if (listener.event !== event) continue;
      const callback = this.callbacks.get(listener.handler);
      if (callback) callback({ event, id, payload });
    }
  },
};

function snapshot(value) {
  if (value instanceof ArrayBuffer) return { bytes: [...new Uint8Array(value)] };
  if (ArrayBuffer.isView(value)) return { bytes: [...new Uint8Array(value.buffer, value.byteOffset, value.byteLength)] };
  return JSON.parse(JSON.stringify(value ?? null));
}

let next_callback = 1;
let next_event = 1;

if (!globalThis.__TESSARUNE_BRIDGE__) {
  globalThis.__TESSARUNE_BRIDGE__ = {
    async invoke(cmd, args = {}, options = {}) {
      fake.calls.push({ cmd, args: snapshot(args), options: snapshot(options) });
      await null;
      if (fake.refused.has(cmd)) throw `Command ${cmd} not allowed by ACL`;
      if (cmd === 'plugin:event|listen') {
        const id = next_event++;
        fake.listeners.set(id, { event: args.event, target: args.target, handler: args.handler });
        return id;
      }
      if (cmd === 'plugin:event|unlisten') {
        fake.listeners.delete(args.eventId);
        return null;
      }
      const handler = fake.handlers.get(cmd);
      if (!handler) throw `No command ${cmd} in this test.`;
      return handler(args, options);
    },
    transformCallback(callback, once = false) {
      const id = next_callback++;
      fake.callbacks.set(id, once ? (e) => (fake.callbacks.delete(id), callback(e)) : callback);
      return id;
    },
    unregisterCallback(id) {
      fake.callbacks.delete(id);
    },
  };
}

globalThis.fake_bridge = fake;
