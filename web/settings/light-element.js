// Components of the settings page render into the document itself, not a
// shadow root: the page translation and the shared styles reach them there.
import { LitElement } from '../shared/components.js';

export class LightElement extends LitElement {
  static properties = {
    page: { attribute: false },
    state: { attribute: false },
  };

  createRenderRoot() {
    return this;
  }
}
