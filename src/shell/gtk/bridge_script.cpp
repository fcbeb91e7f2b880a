// The page bridge: injected at document start into every page of the program's windows.
// It carries invokes over the ipc scheme and receives events from the back end.
#include "shell/gtk/gtk_app.h"

namespace tr::shell::gtk {

// Returns one self-running script with the label built in, so each window needs its own copy.
// Callbacks are kept in a map under ids counted from 1; GtkShellWindow::deliver passes __emit
// pairs of callback id and listener id, in that order. An id no longer in the map is skipped, and
// a callback that throws is logged without stopping the rest. A once callback is removed before it
// runs, so it can't fire again from inside itself.
std::string bridge_script(const std::string& window_label) {
  // Dumping the label as JSON makes it a quoted, escaped JavaScript string, so a quote in it can't
  // end the literal. The function opened here is closed at the end of the raw text. In invoke, a
  // failed response whose body parses to a JSON string throws that string; any other body is
  // thrown as its raw text, so callers catch a string either way.
  return "(() => { const label = " + Json(window_label).dump() + ";\n" + R"JS(
  if (window.__TESSARUNE_BRIDGE__) return;
  const callbacks = new Map();
  let nextCallback = 1;

  function transformCallback(fn, once = false) {
    const id = nextCallback++;
    callbacks.set(id, (data) => {
      if (once) callbacks.delete(id);
      return fn(data);
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  async function invoke(cmd, args = {}, options = {}) {
    const headers = {};
    let body;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      body = args;
      headers['Content-Type'] = 'application/octet-stream';
    } else {
      body = JSON.stringify(args === undefined ? {} : args);
      headers['Content-Type'] = 'application/json';
    }
    if (options && options.headers) {
      for (const [name, value] of Object.entries(options.headers)) headers[name] = String(value);
    }
    let response;
    try {
      response = await fetch('ipc://localhost/' + encodeURIComponent(cmd), {
        method: 'POST', body, headers,
      });
    } catch (e) {
      throw String(e && e.message ? e.message : e);
    }
    const type = response.headers.get('Content-Type') || '';
    if (!response.ok) {
      const text = await response.text();
      try { throw JSON.parse(text); } catch (e) { if (typeof e === 'string') throw e; throw text; }
    }
    if (type.startsWith('application/octet-stream')) return response.arrayBuffer();
    return response.json();
  }

  function __emit(event, payload, targets) {
    for (const [callback, id] of targets) {
      const fn = callbacks.get(callback);
      if (!fn) continue;
      try { fn({ event, id, payload }); } catch (e) { console.error(e); }
    }
  }

  // Frameless windows move when the user drags an element marked data-drag-region.
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || e.detail > 1) return;
    const el = e.target && e.target.closest ? e.target.closest('[data-drag-region]') : null;
    if (!el) return;
    e.preventDefault();
    invoke('plugin:window|start_dragging').catch(() => {});
  }, true);

  Object.defineProperty(window, '__TESSARUNE_BRIDGE__', {
    value: Object.freeze({ label, invoke, transformCallback, unregisterCallback, __emit }),
    writable: false, configurable: false, enumerable: false,
  });
})();)JS";
}

}  // namespace tr::shell::gtk
