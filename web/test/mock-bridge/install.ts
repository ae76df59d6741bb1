// The test bridge in the page's own process (Vitest): the same shape as
// the program's window.__VANTREL__.

import type { VantrelBridge } from "../../platform/bridge";
import type { BridgeChannel } from "../../platform/commands";
import { MockDesktop, type WindowLabel } from "./desktop";

export interface InstalledBridge {
  desktop: MockDesktop;
  // What the HTTP plug-in's fetch was asked.
  nativeFetches: string[];
}

let nextChannel = 1;

// The bridge's channel: a scripted answer finds it in its arguments and
// hands it messages with deliverToChannel.
class MockChannel implements BridgeChannel {
  readonly id = nextChannel++;
  closed = false;
  onmessage: (message: ArrayBuffer) => void = () => undefined;
  close(): void {
    this.closed = true;
  }
  toJSON(): string {
    return `__CHANNEL__:${String(this.id)}`;
  }
}

// A message to a channel of the page, as the program sends it: the UTF-8
// text of a JSON value. False once the page has closed the channel.
export function deliverToChannel(channel: unknown, value: unknown): boolean {
  if (!(channel instanceof MockChannel) || channel.closed) return false;
  channel.onmessage(new TextEncoder().encode(JSON.stringify(value)).buffer);
  return true;
}

export function installMockBridge(options: { window?: WindowLabel; desktop?: MockDesktop; fetch?: typeof fetch } = {}): InstalledBridge {
  const desktop = options.desktop ?? new MockDesktop();
  const label = options.window ?? "main";
  const nativeFetches: string[] = [];
  const api: VantrelBridge = {
    core: {
      invoke: (cmd, args) => desktop.invoke(label, cmd, (args ?? {}) as Record<string, unknown>),
      Channel: MockChannel,
    },
    event: {
      listen: (event, handler) => {
        const id = desktop.listen(label, event, handler);
        return Promise.resolve(() => desktop.unlisten(id));
      },
      emit: (event, payload) => {
        desktop.emit(event, payload);
        return Promise.resolve(null);
      },
    },
    http: {
      fetch: async (input, init) => {
        const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
        await desktop.invoke(label, "plugin:http|fetch_send", { url });
        nativeFetches.push(url);
        return options.fetch ? options.fetch(input, init) : new Response("{}", { status: 200 });
      },
    },
  };
  Object.defineProperty(window, "__VANTREL__", { value: api, configurable: true, writable: true });
  return { desktop, nativeFetches };
}

export function removeMockBridge(): void {
  Reflect.deleteProperty(window, "__VANTREL__");
}
