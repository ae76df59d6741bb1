// The page's one toast queue: the notification provider draws it, and
// modules that have no React context (the deep links) push to it directly.

export type ToastKind = "success" | "error" | "warning" | "info";

export interface Toast {
  id: number;
  kind: ToastKind;
  title: string;
  description?: string;
  durationMs: number;
}

export const TOAST_DURATION_MS: Record<ToastKind, number> = {
  success: 3_000,
  error: 4_000,
  warning: 3_500,
  info: 3_000,
};
export const MAX_TOASTS = 4;

type Listener = (toasts: readonly Toast[]) => void;

let toasts: readonly Toast[] = [];
let nextId = 1;
const listeners = new Set<Listener>();

function publish(next: readonly Toast[]): void {
  toasts = next;
  for (const listener of listeners) listener(toasts);
}

export function dismissToast(id: number): void {
  publish(toasts.filter((toast) => toast.id !== id));
}

// Shown for its kind's time unless another is given.
export function showToast(kind: ToastKind, title: string, description?: string, durationMs?: number): number {
  const id = nextId++;
  const toast: Toast = { id, kind, title, durationMs: durationMs ?? TOAST_DURATION_MS[kind], ...(description ? { description } : {}) };
  publish([...toasts, toast].slice(-MAX_TOASTS));
  setTimeout(() => dismissToast(id), toast.durationMs);
  return id;
}

export function subscribeToasts(listener: Listener): () => void {
  listeners.add(listener);
  listener(toasts);
  return () => listeners.delete(listener);
}

export function currentToasts(): readonly Toast[] {
  return toasts;
}
