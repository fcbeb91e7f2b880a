// The sections of the settings page, in rail order: id (what the page
// address, settings:section and settings_section name), rail label, heading,
// subheading and rail icon.
export const sections = Object.freeze([
  { id: 'shortcuts', label: 'Shortcuts', title: 'Shortcuts', subtitle: 'Changes save as you go' },
  { id: 'output', label: 'Output', title: 'Output', subtitle: 'Where screenshots go' },
  { id: 'toolbar', label: 'Toolbar', title: 'Toolbar', subtitle: 'The tools, modes and colours you see' },
  { id: 'send', label: 'Send to', title: 'Send to', subtitle: 'Apps in the Send menu' },
  { id: 'links', label: 'Links', title: 'Links', subtitle: 'On this computer' },
  { id: 'ai', label: 'AI', title: 'AI', subtitle: 'Ask about a capture and alt text' },
  { id: 'general', label: 'General', title: 'General', subtitle: 'How Tessarune looks and starts' },
  { id: 'about', label: 'About', title: 'Tessarune', subtitle: 'A small, fast screenshot tool' },
]);

export const section_ids = Object.freeze(sections.map((s) => s.id));

export function is_section(id) {
  return typeof id === 'string' && section_ids.includes(id);
}

// Sections whose content belongs to other parts of the program. Each entry,
// once that part exists, is a loader of a module that exports
// `render_section(page)`: a template drawn from what the page hands it
// (page.settings, page.patch_setting, page.show_failure_under_last_row,
// page.version, page.switch_setting). Until then the section shows its
// heading only.
export const hosted_sections = {
  send: () => import('./send-section.js'),
  links: null,
  ai: null,
  about: () => import('./about-section.js'),
};
