// The one path of every settings change: patches run strictly one after the
// other, each starting when the one before has finished, so a patch computed
// from the record always sees the result of the change before it.
//
// `host` gives the record (null until loaded), takes the record the back end
// answers, and sends a patch: {record(), store(record, ok), send(patch)}.
// The returned function takes a patch object, or a function from the current
// record to a patch object, and resolves with {ok: true} or {ok: false, error}.
import { failure_text } from '../shared/bridge.js';

export function create_patch_queue(host) {
  let tail = Promise.resolve();

  async function run(change) {
    const record = host.record();
    if (!record) return { ok: true };
    try {
      const patch = typeof change === 'function' ? change(record) : change;
      host.store(await host.send(patch), true);
      return { ok: true };
    } catch (error) {
      // A copy of the stored record makes every control draw the stored
      // values again: whatever the user moved snaps back.
      const current = host.record();
      host.store(current ? { ...current } : current, false);
      return { ok: false, error: failure_text(error) };
    }
  }

  return function queue_update(change) {
    const result = tail.then(() => run(change));
    tail = result.catch(() => {});
    return result;
  };
}
