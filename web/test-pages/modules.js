// Entry of modules.html.
import { expose } from './harness.js';

expose('modules');
