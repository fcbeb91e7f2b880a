// The drawings' undo history: the present list with bounded undo and redo
// stacks. Lists are kept as they are given; nothing here copies or changes
// them.
export const historyLimit = 200;

export class InkHistory {
  constructor(present = []) {
    this.present = present;
    this.undoStack = [];
    this.redoStack = [];
  }

  // Makes `list` the present as one undo step; the oldest step goes when
  // there are more than 200. Pushing the present list itself does nothing.
  push(list) {
    if (list === this.present) return false;
    this.undoStack.push(this.present);
    if (this.undoStack.length > historyLimit) this.undoStack.shift();
    this.present = list;
    this.redoStack = [];
    return true;
  }

  // Makes `list` the present without an undo step.
  replace(list) {
    this.present = list;
  }

  canUndo() {
    return this.undoStack.length > 0;
  }

  canRedo() {
    return this.redoStack.length > 0;
  }

  undo() {
    if (this.undoStack.length === 0) return false;
    this.redoStack.push(this.present);
    this.present = this.undoStack.pop();
    return true;
  }

  redo() {
    if (this.redoStack.length === 0) return false;
    this.undoStack.push(this.present);
    this.present = this.redoStack.pop();
    return true;
  }
}
