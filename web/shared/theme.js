// The theme setting as the root's data-theme attribute.
import { invoke } from './bridge.js';

export async function apply_theme() {
  let theme = 'system';
  try {
    const settings = await invoke('get_settings');
    if (typeof settings?.theme === 'string') theme = settings.theme;
  } catch {
    // The system theme stands in when the settings cannot be read.
  }
  document.documentElement.setAttribute('data-theme', theme);
}
