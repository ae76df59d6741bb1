// The test bridge in Chromium pages: an init script gives every page the
// program's window.__VANTREL__ shape, and its calls reach one MockDesktop
// kept in Node (exposed bindings), so the main page and the pill's share it.
// The HTTP plug-in's fetch is recorded, then made by the page's own fetch
// (the test maps the program's hosts to the stand-in backend).

import type { BrowserContext, Page } from "playwright-core";

import type { DeliveredEvent, MockDesktop, WindowLabel } from "./desktop";

type Reply = { ok: unknown } | { err: string };

function initScript(): void {
  if (window.top !== window) return;
  type Bound = Window & {
    __vantrelMockInvoke(label: string, cmd: string, args: unknown): Promise<{ ok: unknown } | { err: string }>;
    __vantrelMockListen(label: string, event: string): Promise<number>;
    __vantrelMockUnlisten(id: number): Promise<void>;
    __vantrelMockDeliver?: (id: number, event: unknown) => void;
  };
  const page = window as unknown as Bound;
  const label = location.hash.replace(/^#\/?/, "") === "floating" ? "floating" : "main";
  const handlers = new Map<number, (event: unknown) => void>();
  // The desktop counts a listener as soon as its listen call reaches Node,
  // before the page has its handler: an event sent in between waits here for
  // the handler instead of being lost.
  const early = new Map<number, unknown[]>();
  const stopped = new Set<number>();
  const pageFetch = window.fetch.bind(window);
  page.__vantrelMockDeliver = (id, event) => {
    const handler = handlers.get(id);
    if (handler) handler(event);
    else if (!stopped.has(id)) early.set(id, [...(early.get(id) ?? []), event]);
  };
  const call = async (cmd: string, args?: unknown) => {
    const reply = await page.__vantrelMockInvoke(label, cmd, args ?? {});
    if ("err" in reply) throw reply.err; // eslint-disable-line @typescript-eslint/only-throw-error -- plain text, as the program rejects
    return reply.ok;
  };
  const api = {
    core: { invoke: call },
    event: {
      listen: async (event: string, handler: (event: unknown) => void) => {
        const id = await page.__vantrelMockListen(label, event);
        handlers.set(id, handler);
        for (const waiting of early.get(id) ?? []) handler(waiting);
        early.delete(id);
        return () => {
          handlers.delete(id);
          stopped.add(id);
          void page.__vantrelMockUnlisten(id);
        };
      },
      emit: (event: string, payload?: unknown) => call("plugin:event|emit", { event, payload }),
    },
    http: {
      fetch: async (input: RequestInfo | URL, init?: RequestInit) => {
        const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
        await call("plugin:http|fetch_send", { url, method: init?.method ?? "GET" });
        return pageFetch(input, init);
      },
    },
  };
  Object.defineProperty(window, "__VANTREL__", { value: api });
}

export async function attachMockBridge(context: BrowserContext, desktop: MockDesktop): Promise<void> {
  const pageOf = new Map<number, Page>();
  await context.exposeBinding("__vantrelMockInvoke", async (_source, label: WindowLabel, cmd: string, args: Record<string, unknown>): Promise<Reply> => {
    try {
      return { ok: (await desktop.invoke(label, cmd, args)) ?? null };
    } catch (reason) {
      return { err: String(reason) };
    }
  });
  await context.exposeBinding("__vantrelMockListen", (source, label: WindowLabel, event: string) => {
    const page = source.page;
    const id = desktop.listen(label, event, (delivered: DeliveredEvent) => {
      if (page.isClosed()) return;
      page
        .evaluate(([at, what]) => (window as unknown as { __vantrelMockDeliver?: (i: number, e: unknown) => void }).__vantrelMockDeliver?.(at, what), [delivered.id, delivered] as const)
        .catch(() => undefined);
    });
    pageOf.set(id, page);
    return id;
  });
  await context.exposeBinding("__vantrelMockUnlisten", (_source, id: number) => {
    desktop.unlisten(id);
    pageOf.delete(id);
  });
  await context.addInitScript(initScript);
}
