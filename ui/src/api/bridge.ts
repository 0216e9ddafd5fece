// The page and the native shell exchange JSON strings as CustomEvents on `document`; there is no
// global object to call. Calls carry a page-chosen id, streamed replies a page-chosen channel id.

type Pending = { resolve: (value: unknown) => void; reject: (error: Error) => void };

const pending = new Map<number, Pending>();
const channels = new Map<number, (message: unknown) => void>();
const listeners = new Map<string, Set<(payload: unknown) => void>>();
let nextCallId = 1;
let nextChannelId = 1;
let installed = false;

function decode(detail: unknown): Record<string, unknown> | null {
  let value = detail;
  if (typeof value === "string") {
    try {
      value = JSON.parse(value);
    } catch {
      return null;
    }
  }
  return value !== null && typeof value === "object" ? (value as Record<string, unknown>) : null;
}

/** The text of a failure for the status line: a failed call's error text, or what else was thrown. */
export function errorText(value: unknown): string {
  if (typeof value === "string") return value;
  if (value instanceof Error) return value.message;
  try {
    return JSON.stringify(value);
  } catch {
    return String(value);
  }
}

function install(): void {
  if (installed || typeof document === "undefined") return;
  installed = true;
  document.addEventListener("quillmoor:reply", (event) => {
    const msg = decode((event as CustomEvent).detail);
    if (!msg || typeof msg.id !== "number") return;
    const call = pending.get(msg.id);
    if (!call) return;
    pending.delete(msg.id);
    if ("error" in msg) call.reject(new Error(errorText(msg.error)));
    else call.resolve(msg.ok === undefined ? null : msg.ok);
  });
  document.addEventListener("quillmoor:event", (event) => {
    const msg = decode((event as CustomEvent).detail);
    if (!msg || typeof msg.event !== "string") return;
    const set = listeners.get(msg.event);
    if (!set) return;
    for (const fn of [...set]) {
      try {
        fn(msg.payload === undefined ? null : msg.payload);
      } catch (err) {
        console.error(err);
      }
    }
  });
  document.addEventListener("quillmoor:channel", (event) => {
    const msg = decode((event as CustomEvent).detail);
    if (!msg || typeof msg.channel !== "number") return;
    channels.get(msg.channel)?.(msg.message);
  });
}

/** Calls a native command; resolves with its JSON answer, rejects with its error text. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  install();
  const id = nextCallId++;
  return new Promise<T>((resolve, reject) => {
    pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
    try {
      document.dispatchEvent(
        new CustomEvent("quillmoor:invoke", { detail: JSON.stringify({ id, cmd, args }) }),
      );
    } catch (err) {
      pending.delete(id);
      reject(new Error(errorText(err)));
    }
  });
}

/** A per-call message channel. Messages of one channel arrive in send order. */
export class Channel<M = unknown> {
  readonly id: number;
  onmessage: (message: M) => void = () => {};

  constructor(onmessage?: (message: M) => void) {
    install();
    this.id = nextChannelId++;
    if (onmessage) this.onmessage = onmessage;
    channels.set(this.id, (message) => this.onmessage(message as M));
  }

  close(): void {
    channels.delete(this.id);
  }

  toJSON(): number {
    return this.id;
  }
}

export type Unlisten = () => void;

/**
 * Subscribes to a native event. The promise form matches the shell's asynchronous subscription, so a
 * view that goes away before it resolves unsubscribes when it does.
 */
export function listen<P = unknown>(event: string, fn: (payload: P) => void): Promise<Unlisten> {
  install();
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  const handler = fn as (payload: unknown) => void;
  set.add(handler);
  return Promise.resolve(() => {
    listeners.get(event)?.delete(handler);
  });
}
