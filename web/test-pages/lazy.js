// A module loaded on demand, with a style sheet of its own.
import { step_focus } from '../shared/focus.js';
import './lazy.css';

export const loaded = step_focus(0, 2, false) === 1;
