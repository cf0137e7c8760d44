// The palette view's small forms (new palette, copy, new group) close on
// Escape without submitting.
export function formKeys(event: KeyboardEvent, cancel: () => void): void {
  if (event.key === 'Escape') {
    event.preventDefault();
    cancel();
  }
}
