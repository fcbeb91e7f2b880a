// Toolbar looks: the --ov-* variables that the capture toolbar, mode bar,
// magnifier, toast and capture panels are styled through.
import { toolbarLooks } from './tokens.js';

const look_keys = { 'light-frosted': 'lightFrosted', 'dark-frosted': 'darkFrosted', dark: 'dark' };

// Sets the look's tokens and `data-look` on the root; an unknown name gets
// the light frosted tokens. Answers the token set.
export function apply_look(name) {
  const key = Object.hasOwn(look_keys, name) ? look_keys[name] : 'lightFrosted';
  const tokens = toolbarLooks[key];
  const root = document.documentElement;
  for (const [token, value] of Object.entries(tokens)) {
    root.style.setProperty(`--ov-${token.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}`, value);
  }
  root.setAttribute('data-look', String(name));
  return tokens;
}
