import { act } from "react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";

import type { PendingConnection } from "../../data";
import { notifyOAuthStartedFromService, notifyOAuthSuccessFromService, OAuthFinalizationProvider } from "../../connections/OAuthFinalization";
import { suppressGlobalOAuthPolling } from "../../connections/oauthSuppression";
import { NotificationProvider } from "../../shell/NotificationProvider";
import { installMockBridge, removeMockBridge } from "../mock-bridge/install";
import { mountTestRoot, unmountTestRoot, type TestRoot } from "./support/testRoot";

let mounted: TestRoot;
let latest: ReturnType<typeof vi.fn<(clientId: string) => Promise<PendingConnection | null>>>;
const sent: { url: string; method: string; body: string | null }[] = [];

const CALENDARS: PendingConnection = {
  id: "p1",
  app_id: "googlecal",
  picker_data: {
    calendars: [
      { id: "c1", name: "Perso" },
      { id: "c2", name: "Travail", is_default: true },
      { id: "c3", name: "Famille" },
    ],
  },
};

beforeEach(() => {
  vi.useFakeTimers();
  installMockBridge();
  sent.length = 0;
  vi.stubGlobal("fetch", (url: string, init: RequestInit) => {
    sent.push({ url, method: init.method ?? "GET", body: typeof init.body === "string" ? init.body : null });
    return Promise.resolve(new Response("{}", { status: 200 }));
  });
  latest = vi.fn(() => Promise.resolve(CALENDARS));
  mounted = mountTestRoot();
});
afterEach(() => {
  unmountTestRoot(mounted);
  vi.unstubAllGlobals();
  vi.useRealTimers();
  removeMockBridge();
});

const wait = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

async function mount() {
  await act(async () => {
    mounted.root.render(
      <NotificationProvider>
        <OAuthFinalizationProvider clientId="u1" latest={latest}>
          <p>page</p>
        </OAuthFinalizationProvider>
      </NotificationProvider>,
    );
    await vi.advanceTimersByTimeAsync(0);
  });
}

const dialog = () => document.querySelector<HTMLElement>('[role="dialog"]');
const button = (text: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === text);

it("watches only once started, shows the pending calendar with the default preselected, and sends it", async () => {
  await mount();
  await wait(10_000);
  expect(latest).not.toHaveBeenCalled();
  act(() => notifyOAuthStartedFromService());
  await wait(0);
  expect(latest).toHaveBeenCalledTimes(1);
  expect(dialog()?.querySelector("h2")?.textContent).toBe("Connecter Google Calendar");
  expect(dialog()?.querySelector("select")?.value).toBe("c2");
  // Shown: the watch has stopped.
  await wait(10_000);
  expect(latest).toHaveBeenCalledTimes(1);
  await act(async () => {
    button("Connecter")?.click();
    await vi.advanceTimersByTimeAsync(0);
  });
  expect(sent).toEqual([{ url: "https://connect.vantrel.app/api/auth/googlecal/select-calendar", method: "POST", body: "pending_id=p1&client_id=u1&calendar_id=c2" }]);
  expect(dialog()).toBeNull();
  expect(document.body.textContent).toContain("Google Calendar connecté");
  await wait(3_000);
  expect(document.body.textContent).not.toContain("Google Calendar connecté");
});

it("the same pending connection over 60 polls is shown once; the polls stop at 60", async () => {
  latest.mockImplementation(() => Promise.resolve(null));
  await mount();
  act(() => notifyOAuthStartedFromService());
  await wait(0);
  latest.mockImplementation(() => Promise.resolve(CALENDARS));
  await wait(2_500);
  expect(dialog()).not.toBeNull();
  // Cancelled in two clicks, the DELETE sent.
  await act(async () => {
    button("Annuler")?.click();
    await vi.advanceTimersByTimeAsync(0);
  });
  expect(sent).toEqual([]);
  expect(button("Vraiment annuler ?")).toBeDefined();
  await act(async () => {
    button("Vraiment annuler ?")?.click();
    await vi.advanceTimersByTimeAsync(0);
  });
  expect(sent.map((s) => `${s.method} ${s.url}`)).toEqual(["DELETE https://connect.vantrel.app/api/auth/googlecal/pending/p1?client_id=u1"]);
  expect(dialog()).toBeNull();

  // Started again, the service still reports the same one: never shown again.
  latest.mockClear();
  act(() => notifyOAuthStartedFromService());
  await wait(60 * 2_500);
  expect(latest).toHaveBeenCalledTimes(60);
  expect(dialog()).toBeNull();
  await wait(10_000);
  expect(latest).toHaveBeenCalledTimes(60);
});

it("a suppression (the connections page shown) keeps the provider from polling", async () => {
  suppressGlobalOAuthPolling(true);
  try {
    await mount();
    act(() => notifyOAuthStartedFromService());
    await wait(10_000);
    expect(latest).not.toHaveBeenCalled();
  } finally {
    act(() => suppressGlobalOAuthPolling(false));
  }
  await wait(0);
  expect(latest).toHaveBeenCalledTimes(1);
});

it("an application without a choice of its own says so, and its Connecter sends nothing", async () => {
  latest.mockImplementation(() => Promise.resolve({ id: "p9", app_id: "trello" }));
  await mount();
  act(() => notifyOAuthStartedFromService());
  await wait(0);
  expect(dialog()?.textContent).toContain("Configuration non disponible pour l'app « trello ».");
  await act(async () => {
    button("Connecter")?.click();
    await vi.advanceTimersByTimeAsync(0);
  });
  expect(sent).toEqual([]);
  expect(dialog()).not.toBeNull();
});

it("a start after a watch that spent its 60 polls watches again, and shows what it finds", async () => {
  latest.mockImplementation(() => Promise.resolve(null));
  await mount();
  act(() => notifyOAuthStartedFromService());
  await wait(60 * 2_500 + 10_000);
  expect(latest).toHaveBeenCalledTimes(60);
  latest.mockClear();
  act(() => notifyOAuthStartedFromService());
  await wait(0);
  expect(latest).toHaveBeenCalledTimes(1);
  await wait(59 * 2_500 + 10_000);
  expect(latest).toHaveBeenCalledTimes(60);
  latest.mockClear();
  latest.mockImplementation(() => Promise.resolve(CALENDARS));
  act(() => notifyOAuthStartedFromService());
  await wait(0);
  expect(dialog()?.querySelector("h2")?.textContent).toBe("Connecter Google Calendar");
});

it("the confirmation stays 3,000 ms from the success, whatever the frame re-renders meanwhile", async () => {
  await mount();
  act(() => notifyOAuthSuccessFromService("notion"));
  await wait(0);
  expect(document.body.textContent).toContain("Notion connecté");
  await wait(2_000);
  // The frame draws itself again (its page changed, say).
  await mount();
  await wait(999);
  expect(document.body.textContent).toContain("Notion connecté");
  await wait(1);
  expect(document.body.textContent).not.toContain("Notion connecté");
});
