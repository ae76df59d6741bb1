// The one door to the desktop program: the only module that reads the
// bridge the program injects into every application page. Everything else
// calls the typed operations below.
//
// The program's invoke rejects with plain text; here every rejection is an
// Error of that text. A file reply arrives as a Uint8Array.

import type { BridgeChannel, Command, CommandArgs, CommandReply, EventName, EventPayload } from "./commands";
import { multipartBody } from "./formBody";

export interface BridgeEvent<P> {
  event: string;
  id: number;
  payload: P;
}

export type StopListening = () => void;

// The shape of the injected global; the test bridge has the same one.
export interface VantrelBridge {
  core: { invoke(cmd: string, args?: unknown): Promise<unknown>; Channel?: new () => BridgeChannel };
  event: {
    listen(event: string, handler: (event: BridgeEvent<unknown>) => void): Promise<StopListening> | StopListening;
    emit(event: string, payload?: unknown): Promise<unknown>;
  };
  http: { fetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> };
}

declare global {
  interface Window {
    __VANTREL__?: VantrelBridge;
  }
}

function bridge(): VantrelBridge {
  const api = window.__VANTREL__;
  if (!api) throw new Error("le pont du programme est absent");
  return api;
}

// True when the page runs inside the desktop program.
export function hasDesktopBridge(): boolean {
  return typeof window !== "undefined" && window.__VANTREL__ !== undefined;
}

function asError(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  return new Error(typeof reason === "string" ? reason : JSON.stringify(reason));
}

export async function invoke<C extends Command>(cmd: C, args?: CommandArgs<C>): Promise<CommandReply<C>> {
  try {
    return (await bridge().core.invoke(cmd, args ?? {})) as CommandReply<C>;
  } catch (reason) {
    throw asError(reason);
  }
}

// Bytes for a command's argument (a file's content): their Base64 text, which
// crosses the bridge as one string and reads far faster than a list of
// numbers (the program takes either).
export function bytesForProgram(bytes: Uint8Array): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

// Resolves to the function that stops listening. A page still loading
// misses what was sent before: read the state at mount instead.
export async function listen<E extends EventName>(name: E, handler: (event: BridgeEvent<EventPayload<E>>) => void): Promise<StopListening> {
  try {
    return await bridge().event.listen(name, handler as (event: BridgeEvent<unknown>) => void);
  } catch (reason) {
    throw asError(reason);
  }
}

// Sends an event to every window, this one included.
export async function emit<E extends EventName>(name: E, payload?: EventPayload<E>): Promise<void> {
  try {
    await bridge().event.emit(name, payload);
  } catch (reason) {
    throw asError(reason);
  }
}

// The HTTP plug-in as a standard fetch: a streamed Response, and an
// AbortError when the signal aborts. A form goes as the multipart body of
// its own pieces (the plug-in could not read a form holding a file).
export function nativeFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  if (!(init?.body instanceof FormData)) return bridge().http.fetch(input, init);
  const { body, contentType } = multipartBody(init.body);
  const headers = new Headers(init.headers);
  headers.set("Content-Type", contentType);
  return bridge().http.fetch(input, { ...init, body, headers });
}

// A channel for a command's messages; each reaches `onMessage` as bytes.
// Close it once the command has answered.
export function openChannel(onMessage: (bytes: Uint8Array) => void): BridgeChannel {
  const Channel = bridge().core.Channel;
  if (!Channel) throw new Error("le pont du programme n'a pas de canaux");
  const channel = new Channel();
  channel.onmessage = (message) => onMessage(new Uint8Array(message));
  return channel;
}
