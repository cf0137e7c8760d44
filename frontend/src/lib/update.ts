// The check for a newer version of the application, which the main window
// starts once when its root layout starts. The updater is not part of this
// version: the check finds nothing to offer and changes nothing.
let started = false;

/** Starts the update check once per window; later calls do nothing. */
export function start_update_check(): void {
  if (started) return;
  started = true;
}

/** Whether the check was started in this window. */
export function update_check_started(): boolean {
  return started;
}
