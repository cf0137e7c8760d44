// The window's toast list: notifications raised anywhere in this window and
// drawn by the one toast host that the project layout places.

export type ToastType = 'info' | 'success' | 'error';

export interface Toast {
  id: number;
  message: string;
  type: ToastType;
}

type Listener = (toasts: Toast[]) => void;

let toasts: Toast[] = [];
let nextId = 1;
const listeners = new Set<Listener>();

function publish(list: Toast[]): void {
  toasts = list;
  for (const listener of [...listeners]) listener(toasts);
}

/** Adds a toast for `duration` ms (errors 10 s, others 3 s by default). */
export function show_toast(message: string, type: ToastType = 'info', duration?: number): void {
  const toast: Toast = { id: nextId++, message, type };
  publish([...toasts, toast]);
  const ms = duration ?? (type === 'error' ? 10_000 : 3_000);
  setTimeout(() => publish(toasts.filter((t) => t.id !== toast.id)), ms);
}

/** Calls `listener` with the whole list on every change; returns the unsubscribe function. */
export function subscribe_toasts(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** The current list. */
export function current_toasts(): Toast[] {
  return toasts;
}
