// File-size rules shared by the settings' Output section, the overlay's save menu and
// the toast's report: the preset limits, clamping a typed limit, and the
// texts of limits, sizes and fitting. Limits are kilobytes of 1000 bytes.

export const size_presets = Object.freeze([20, 50, 100, 200, 500, 1000]);
export const min_limit_kb = 10;
export const max_limit_kb = 10000;

// A typed limit held to 10..10000 KB, or null for an entry that is not a
// positive finite number.
export function clamp_limit(value) {
  const number = typeof value === 'number' ? value : Number(String(value ?? '').trim() || NaN);
  if (!Number.isFinite(number) || number <= 0) return null;
  return Math.min(max_limit_kb, Math.max(min_limit_kb, Math.round(number)));
}

// "50 KB", "1050 KB", "1 MB", "2.5 MB".
export function limit_label(kb) {
  if (kb >= 1000 && kb % 100 === 0) return `${kb / 1000} MB`;
  return `${kb} KB`;
}

// The overlay's choices: no limit (0), the presets, and the current limit in
// numeric order when it is not one of them.
export function overlay_choices(current) {
  const list = [...size_presets];
  if (Number.isFinite(current) && current > 0 && !list.includes(current)) {
    list.push(current);
    list.sort((a, b) => a - b);
  }
  return [0, ...list];
}

// The size of a file in bytes as the pages show it: "1.9 MB", "245 KB",
// "12.5 KB", "12 KB" (always cut down, never rounded up).
export function size_text(bytes) {
  const kb = bytes / 1000;
  if (kb >= 1000) return `${(Math.floor(kb / 100) / 10).toFixed(1)} MB`;
  if (kb >= 100) return `${Math.floor(kb)} KB`;
  const tenths = Math.floor(kb * 10) / 10;
  return Number.isInteger(tenths) ? `${tenths} KB` : `${tenths.toFixed(1)} KB`;
}

// How a format is brought under the limit.
export function fit_note(format) {
  switch (format) {
    case 'jpeg': return 'Lowers quality, then shrinks the image, to fit.';
    case 'webp': return 'Shrinks the image to fit; WebP stays lossless.';
    case 'pdf': return 'PDF files aren’t made to fit. Choose PNG, JPEG or WebP.';
    default: return 'Uses fewer colours, then shrinks the image, to fit.';
  }
}

// The palette size of a fit report: the back end writes `colours`; a
// report already reshaped by a page may carry `colors`.
const palette_of = (report) => report?.colours ?? report?.colors ?? null;

// The toast's short fit report, or null.
export function short_fit_report(report) {
  if (!report) return null;
  if (report.percent != null && report.percent < 100) return `Scaled to ${report.percent}%`;
  if (report.quality != null) return `JPEG quality ${report.quality}`;
  if (palette_of(report) != null) return `${palette_of(report)} colours`;
  return null;
}

// The toast's long fit report.
export function long_fit_report(report) {
  const limit = limit_label(Math.round((report?.limit ?? 0) / 1000));
  if (report?.percent != null && report.percent < 100) {
    return `Scaled to ${report.percent}% (${report.width} × ${report.height}) to fit ${limit}`;
  }
  if (report?.quality != null) return `JPEG quality ${report.quality} to fit ${limit}`;
  if (palette_of(report) != null) return `${palette_of(report)} colours to fit ${limit}`;
  return `Fits under ${limit}`;
}
