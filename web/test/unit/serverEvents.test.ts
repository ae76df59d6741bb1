import { afterEach, beforeEach, expect, it, vi } from "vitest";

import type { BackendApi } from "../../shell/backendApi";
import { createServerEvents, type ServerEvent } from "../../shell/serverEvents";
import { createSseParser } from "../../shell/sseParser";
import { installMockBridge, removeMockBridge } from "../mock-bridge/install";

const bytes = (text: string) => new TextEncoder().encode(text);

it.each([
  ["an event line and a data line", ['event: folder.created\ndata: {"type":"folder.created"}\n\n'], ['{"type":"folder.created"}']],
  ["a payload split over two data lines", ['data: {"type":\ndata:  "connected"}\n\n'], ['{"type":"connected"}']],
  ["a keep-alive", [": ping\n\n"], []],
  ["an empty block and an id line", ["\n\nid: 4\n\n"], []],
  ["CRLF line ends", ['data: {"a":1}\r\n\r\ndata: {"b":2}\r\n\r\n'], ['{"a":1}', '{"b":2}']],
  ["a CRLF split across reads", ['data: {"a":1}\r', "\n\r", "\n"], ['{"a":1}']],
  ["a block across reads", ['data: {"a"', ":1}\n", "\n"], ['{"a":1}']],
])("the parser reads %s", (_name, reads, payloads) => {
  const parser = createSseParser();
  expect(reads.flatMap((read) => parser.push(bytes(read)))).toEqual(payloads);
});

it("a character split over two reads decodes whole", () => {
  const parser = createSseParser();
  const all = bytes('data: {"t":"é€"}\n\n');
  const cut = all.indexOf(0xe2) + 1;
  expect([...parser.push(all.subarray(0, cut)), ...parser.push(all.subarray(cut))]).toEqual(['{"t":"é€"}']);
});

// A stream the test writes to and ends.
function stream() {
  let controller: ReadableStreamDefaultController<Uint8Array> | undefined;
  const body = new ReadableStream<Uint8Array>({ start: (c) => (controller = c) });
  return { body, write: (text: string) => controller?.enqueue(bytes(text)), end: () => controller?.close() };
}

function world(tokenAnswers: (() => Promise<unknown>)[]) {
  const tokenCalls: number[] = [];
  const opened: { url: string; init: RequestInit; write: (t: string) => void; end: () => void }[] = [];
  const api = {
    post: (path: string) => {
      tokenCalls.push(Date.now());
      expect(path).toBe("/api/events/stream-token");
      const next = tokenAnswers.length > 1 ? tokenAnswers.shift() : tokenAnswers[0];
      return next ? next() : Promise.reject(new Error("none"));
    },
  } as unknown as BackendApi;
  let onlineListener: ((online: boolean) => void) | undefined;
  const events = createServerEvents({
    api,
    baseUrl: "https://api.example.test",
    sessionToken: () => "t-session",
    send: (url, init) => {
      const s = stream();
      opened.push({ url, init, write: s.write, end: s.end });
      return Promise.resolve(new Response(s.body, { status: 200 }));
    },
    onOnline: (listener) => (onlineListener = listener),
  });
  return { events, tokenCalls, opened, online: (value: boolean) => onlineListener?.(value) };
}

const token =
  (value: string, expires_in = 300) =>
  () =>
    Promise.resolve({ sse_token: value, expires_in });

beforeEach(() => {
  vi.useFakeTimers({ now: 0 });
  installMockBridge();
});
afterEach(() => {
  vi.useRealTimers();
  removeMockBridge();
});

it("two listeners share one stream; each event reaches both, a failing one included", async () => {
  const { events, opened } = world([token("s/1")]);
  const seen: ServerEvent[] = [];
  events.register(() => {
    throw new Error("listener fault");
  });
  events.register((event) => seen.push(event));
  await vi.advanceTimersByTimeAsync(0);
  expect(opened.map((o) => [o.url, o.init.headers])).toEqual([["https://api.example.test/api/events/stream?sse_token=s%2F1", { Accept: "text/event-stream" }]]);
  opened[0]?.write('data: {"type":"meeting.deleted"}\n\ndata: nope\n\n');
  await vi.advanceTimersByTimeAsync(0);
  expect(seen).toEqual([{ type: "meeting.deleted" }]);
});

it("a stream that ends reconnects 3 s later with the same token; a token of 30 s is kept 30 s", async () => {
  const { events, opened, tokenCalls } = world([token("s1", 30), token("s2", 30)]);
  events.register(() => undefined);
  await vi.advanceTimersByTimeAsync(0);
  opened[0]?.end();
  await vi.advanceTimersByTimeAsync(2_999);
  expect(opened).toHaveLength(1);
  await vi.advanceTimersByTimeAsync(1);
  expect(opened.map((o) => o.url.split("=")[1])).toEqual(["s1", "s1"]);
  await vi.advanceTimersByTimeAsync(27_000);
  opened[1]?.end();
  await vi.advanceTimersByTimeAsync(3_000);
  expect(opened.map((o) => o.url.split("=")[1])).toEqual(["s1", "s1", "s2"]);
  expect(tokenCalls).toEqual([0, 33_000]);
});

it("a refused stream asks a new token 3 s later", async () => {
  const tokenCalls: number[] = [];
  const sends: number[] = [];
  const refusing = createServerEvents({
    api: { post: () => (tokenCalls.push(Date.now()), Promise.resolve({ sse_token: "x", expires_in: 300 })) } as unknown as BackendApi,
    baseUrl: "",
    sessionToken: () => "t",
    send: () => {
      sends.push(Date.now());
      return Promise.resolve(new Response("no", { status: 500 }));
    },
  });
  refusing.register(() => undefined);
  await vi.advanceTimersByTimeAsync(3_000);
  expect(sends).toEqual([0, 3_000]);
  expect(tokenCalls).toEqual([0, 3_000]);
  refusing.invalidate();
});

it("failed token requests back off 3, 6, 12 s while listeners remain, and try at once when back online", async () => {
  const failing = () => Promise.reject(new Error("503"));
  const { events, tokenCalls, opened } = world([failing, failing, failing, token("s1")]);
  events.register(() => undefined);
  await vi.advanceTimersByTimeAsync(21_000);
  expect(tokenCalls).toEqual([0, 3_000, 9_000, 21_000]);
  expect(opened).toHaveLength(1);

  const again = world([failing, token("s2")]);
  vi.setSystemTime(0);
  again.events.register(() => undefined);
  await vi.advanceTimersByTimeAsync(1_000);
  again.online(true);
  await vi.advanceTimersByTimeAsync(0);
  expect(again.tokenCalls).toEqual([0, 1_000]);
  expect(again.opened).toHaveLength(1);
});

it("a listener that joins during a back-off waits for it: no token request before the 3 s", async () => {
  const failing = () => Promise.reject(new Error("503"));
  const { events, tokenCalls, opened } = world([failing, token("s1")]);
  events.register(() => undefined);
  await vi.advanceTimersByTimeAsync(1_000);
  events.register(() => undefined);
  await vi.advanceTimersByTimeAsync(2_500);
  expect(tokenCalls).toEqual([0, 3_000]);
  expect(opened).toHaveLength(1);
});

it("at most one request is open, and a teardown while reading aborts it with no reconnection", async () => {
  const { events, opened } = world([token("s1")]);
  events.register(() => undefined);
  events.register(() => undefined);
  await vi.advanceTimersByTimeAsync(0);
  expect(opened).toHaveLength(1);
  events.invalidate();
  await vi.advanceTimersByTimeAsync(60_000);
  expect(opened[0]?.init.signal?.aborted).toBe(true);
  expect(opened).toHaveLength(1);
});
