// Entry of translation.html.
import { expose } from './harness.js';

expose('translation');
