// Saving a capture: the Save button and Ctrl+S save with the settings, the
// save-as menu with its own choices. Without drawings the back end cuts the
// region from its frame; with drawings the page sends the flattened pixels.
import { failure_text, invoke } from '../shared/bridge.js';

// The command and its arguments for a save of `region`; `choice` is null for
// a plain save, else {format, compression, maxSize} from the menu (maxSize
// in kilobytes, 0 for no limit). `flat` is the flattened picture or null.
export function save_request(region, choice, flat) {
  if (flat) {
    const headers = { 'x-width': String(flat.width), 'x-height': String(flat.height) };
    if (choice) {
      headers['x-format'] = choice.format;
      headers['x-compression'] = choice.compression;
      headers['x-max-size'] = String(choice.maxSize);
    }
    return ['save_rgba', flat.bytes, { headers }];
  }
  return ['save_region', {
    region,
    format: choice?.format ?? null,
    compression: choice?.compression ?? null,
    maxSize: choice ? choice.maxSize : null,
  }];
}

// Saves the capture and closes the overlay with the toast. `choice` as in
// save_request, plus `make_default`: the choices become the settings' save
// defaults after the save.
export async function save_capture(page, choice = null) {
  const s = page.state;
  const f = page.features;
  f.commit_text();
  const id = s.captureId;
  const job = f.text_job();
  if (job) await Promise.resolve(job).catch(() => {});
  if (id !== s.captureId || !s.frame || s.busy) return;
  s.busy = true;
  try {
    const region = page.physical_region();
    const flat = f.has_drawings() && f.flatten ? await f.flatten(region) : null;
    if (id !== s.captureId) return;
    const [cmd, body, options] = save_request(region, choice, flat);
    await invoke(cmd, body, options);
    if (choice?.make_default) {
      s.saveFormat = choice.format;
      s.compression = choice.compression;
      s.maxFileSize = choice.maxSize > 0 ? choice.maxSize : null;
      invoke('set_save_defaults', {
        format: choice.format, compression: choice.compression, maxSize: choice.maxSize,
      }).catch(() => {});
    }
    if (id !== s.captureId) return;
    page.play_sound();
    page.close(true);
  } catch (failure) {
    if (id === s.captureId) page.notices.error(failure_text(failure));
  } finally {
    if (id === s.captureId) s.busy = false;
  }
}
