// The burst review window's page: every frame of the burst as a tile, picked
// by click, Shift-click and Select all, viewed large and stepped through,
// copied one at a time, saved as files or as a looping GIF.
import { start_review } from './review.js';

export const running = start_review(document.body);
