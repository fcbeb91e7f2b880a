// The overlay page's state record: one per page, re-initialised by every
// capture. Field names are the page's; the comments say who fills them.
import { toolbarLooks } from '../shared/tokens.js';

export const modes = ['region', 'window', 'full', 'scrolling', 'burst'];
export const capture_modes = ['region', 'window', 'full'];

// The settings a capture brings in its PendingCapture, with the value used
// when the record lacks the key.
export const capture_settings = {
  autoCopy: true,
  sendPaste: false,
  shareLinkExpiry: '1d',
  saveFormat: 'png',
  compression: 'medium',
  maxFileSize: null,
  sound: true,
  ai: null,
  scrolling: true,
};

export function window_bounds() {
  return { x: 0, y: 0, w: globalThis.innerWidth || 0, h: globalThis.innerHeight || 0 };
}

export function new_state() {
  return {
    bounds: window_bounds(),
    frame: null, // the capture's frame: its size, and what of its pixels the page took (frame-pixels.js)
    mode: 'region',
    phase: 'idle', // idle, drawing, selected, moving, resizing, annotating, grabbing
    selection: null, // {x, y, w, h} in CSS pixels
    keptArea: null,
    // Pointer and selection bookkeeping (selection tools).
    start: null,
    last: null,
    pointer: null,
    lastPointer: null,
    handle: null,
    resizeFrom: null,
    spaceHeld: false,
    snap: null,
    windows: [],
    windowClick: null,
    pressed: false, // a left-button press on the picture is in progress
    busy: false,
    ...capture_settings,
    chrome: toolbarLooks.lightFrosted,
    captureId: 0,
    copied: false,
    loupeCopiedUntil: 0,
    failed: null,
    lockedElsewhere: false,
    lockSent: false,
    // Drawing settings and drawings (drawing tools, toolbar).
    tool: null,
    color: 'coral',
    customColor: null,
    pickingColor: false,
    width: 4,
    textStyle: 'plain',
    textInk: null,
    history: null,
    live: null,
    draft: null,
    selectedId: null,
    editing: null,
    nudgeBase: null,
  };
}
