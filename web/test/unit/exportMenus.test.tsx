// The two "Exporter" menus over the real exports and the test bridge's save
// dialog: when they show, what runs while an item works, the clipboard copy,
// and what each outcome reports.

import { act, type ReactElement } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { DEFAULT_TEMPLATE_LAYOUT } from "../../data/templateLayout";
import { SummaryExportButton, TranscriptExportButton } from "../../meetings";
import { uiSounds } from "../../ui/soundDesign";
import { installMockBridge, removeMockBridge, type InstalledBridge } from "../mock-bridge/install";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const ENTRIES = [
  { speaker: "Léa", text: "Bonjour à tous", timestamp: "00:01" },
  { speaker: "Hugo", text: "On commence par le budget." },
];
const SUMMARY = "# Point d'équipe\n\nLe budget est validé.";

let host: HTMLDivElement;
let root: ReturnType<typeof createRoot>;
let bridge: InstalledBridge;
let frames: FrameRequestCallback[];
let reported: { success: string[]; error: string[] };

beforeEach(() => {
  bridge = installMockBridge();
  bridge.desktop.answer("plugin:dialog|save", ({ options }) => `/tmp/${(options as { defaultPath: string }).defaultPath}`);
  bridge.desktop.answer("plugin:fs|write_file", () => null);
  frames = [];
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
  vi.stubGlobal("cancelAnimationFrame", () => undefined);
  reported = { success: [], error: [] };
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  Reflect.deleteProperty(navigator, "clipboard");
  host.remove();
  removeMockBridge();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const callbacks = () => ({
  onSuccess: (message: string) => reported.success.push(message),
  onError: (message: string) => reported.error.push(message),
});
const transcriptMenu = (props: Partial<Parameters<typeof TranscriptExportButton>[0]> = {}) => (
  <TranscriptExportButton entries={ENTRIES} meetingId="m-1" meetingName="Point d'équipe 12/03" meetingDate="12/03/2026" {...callbacks()} {...props} />
);
const summaryMenu = (props: Partial<Parameters<typeof SummaryExportButton>[0]> = {}) => (
  <SummaryExportButton summaryText={SUMMARY} meetingId="m-1" meetingName="Point d'équipe 12/03" meetingDate="12/03/2026" {...callbacks()} {...props} />
);

// The page's clipboard for one test (none at all when undefined).
function useClipboard(clipboard: { writeText(text: string): Promise<void> } | undefined): void {
  Object.defineProperty(navigator, "clipboard", { value: clipboard, configurable: true });
}
function render(element: ReactElement): void {
  act(() => root.render(element));
}
const trigger = () => host.querySelector<HTMLButtonElement>('[aria-haspopup="menu"]');
const items = () => [...host.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')];
const item = (label: string) => {
  const found = items().find((button) => button.textContent?.startsWith(label));
  if (!found)
    throw new Error(
      `no item ${label}: ${items()
        .map((button) => button.textContent)
        .join(", ")}`,
    );
  return found;
};
function openMenu(): void {
  act(() => trigger()?.click());
}
async function choose(label: string): Promise<void> {
  await act(async () => {
    item(label).click();
    await Promise.resolve();
  });
}
// Until the callbacks reported something (the documents take a moment to build).
async function settled(): Promise<void> {
  await until(() => expect(reported.success.length + reported.error.length).toBeGreaterThan(0));
}
// Waits for a check of the work under way (not of the page: React draws
// once the act ends), its updates applied.
async function until(check: () => void): Promise<void> {
  await act(async () => {
    await vi.waitFor(check, { timeout: 10_000 });
  });
}
// Waits until the page shows what the check wants, each look after the
// pending updates are drawn.
async function untilShown(check: () => void): Promise<void> {
  await vi.waitFor(
    async () => {
      await act(() => Promise.resolve());
      check();
    },
    { timeout: 10_000 },
  );
}
function nextFrames(): void {
  for (let i = 0; i < 2; i += 1)
    act(() => {
      for (const callback of frames.splice(0)) callback(0);
    });
}
const deferred = <T,>() => {
  let resolve: (value: T) => void = () => undefined;
  const promise = new Promise<T>((done) => {
    resolve = done;
  });
  return { promise, resolve };
};

describe("when the menus show", () => {
  it.each([
    ["a transcript without entries", transcriptMenu({ entries: [] }), null],
    ["a transcript with entries", transcriptMenu(), ["Copier (Markdown)Coller dans Slack, Notion, Teams…", "Exporter en PDF", "Exporter en Word", "Exporter en Markdown"]],
    ["an empty summary", summaryMenu({ summaryText: "" }), null],
    ["a blank summary", summaryMenu({ summaryText: " \n\t " }), null],
    ["a summary", summaryMenu(), ["Exporter en PDF", "Exporter en Word"]],
    ["a summary of an empty fence", summaryMenu({ summaryText: "```\n```" }), ["Exporter en PDF", "Exporter en Word"]],
  ])("%s", (_, element, labels) => {
    render(element);
    if (labels === null) {
      expect(host.innerHTML).toBe("");
      return;
    }
    expect(trigger()?.textContent).toBe("Exporter");
    expect(items()).toEqual([]);
    openMenu();
    expect(trigger()?.getAttribute("aria-expanded")).toBe("true");
    expect(items().map((button) => button.textContent)).toEqual(labels);
  });
});

describe.each([
  ["transcript", transcriptMenu, "Exporter en Word", "Copier (Markdown)"],
  ["summary", summaryMenu, "Exporter en Word", "Exporter en PDF"],
])("the %s menu while an export runs", (_, menu, running, other) => {
  it("the running item shows a spinner and every item is disabled until it ends", async () => {
    const answer = deferred<string | null>();
    bridge.desktop.answer("plugin:dialog|save", () => answer.promise);
    render(menu());
    openMenu();
    await choose(running);
    await until(() => expect(bridge.desktop.callsOf("plugin:dialog|save")).toHaveLength(1));
    expect(item(running).getAttribute("aria-busy")).toBe("true");
    expect(item(running).querySelector(".export-menu-spinner")).not.toBeNull();
    expect(host.querySelectorAll(".export-menu-spinner")).toHaveLength(1);
    expect(items().map((button) => button.disabled)).toEqual(items().map(() => true));
    await choose(other);
    expect(reported).toEqual({ success: [], error: [] });

    // Cancelled: nothing reported, the menu closes, the items come back.
    answer.resolve(null);
    await untilShown(() => expect(items()).toEqual([]));
    expect(reported).toEqual({ success: [], error: [] });
    expect(bridge.desktop.callsOf("plugin:fs|write_file")).toEqual([]);
    openMenu();
    expect(items().map((button) => button.disabled)).toEqual(items().map(() => false));
    expect(host.querySelector(".export-menu-spinner")).toBeNull();
    nextFrames();
    expect(host.querySelector('[role="status"]')).toBeNull();
  });
});

describe("the transcript's copy", () => {
  it('writes the Markdown copy, clicks, and says "Copié !" for 2 s', async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const writeText = vi.fn<(text: string) => Promise<void>>(() => Promise.resolve());
    useClipboard({ writeText });
    const click = vi.spyOn(uiSounds, "click");
    render(transcriptMenu());
    openMenu();
    await choose("Copier (Markdown)");
    expect(writeText.mock.calls).toEqual([["# Point d'équipe 12/03\n*12/03/2026*\n\n**Léa** *(00:01)*\nBonjour à tous\n\n**Hugo**\nOn commence par le budget."]]);
    expect(click).toHaveBeenCalledTimes(1);
    expect(reported).toEqual({ success: ["Transcription copiée en Markdown"], error: [] });
    expect(items()[0]?.textContent).toBe("Copié !Coller dans Slack, Notion, Teams…");
    act(() => {
      vi.advanceTimersByTime(1_999);
    });
    expect(items()[0]?.textContent).toMatch(/^Copié !/);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(items()[0]?.textContent).toMatch(/^Copier \(Markdown\)/);
    // A copy saves nothing: no dialog, no saved confirmation.
    nextFrames();
    expect(host.querySelector('[role="status"]')).toBeNull();
    expect(bridge.desktop.callsOf("plugin:dialog|save")).toEqual([]);
  });

  it.each([
    ["a refused clipboard", { writeText: () => Promise.reject(new DOMException("denied", "NotAllowedError")) }],
    ["no clipboard", undefined],
  ])('%s reports "Impossible de copier dans le presse-papier"', async (_, clipboard) => {
    useClipboard(clipboard);
    const click = vi.spyOn(uiSounds, "click");
    render(transcriptMenu());
    openMenu();
    await choose("Copier (Markdown)");
    expect(reported).toEqual({ success: [], error: ["Impossible de copier dans le presse-papier"] });
    expect(click).not.toHaveBeenCalled();
    expect(items()[0]?.textContent).toMatch(/^Copier \(Markdown\)/);
  });
});

describe("the transcript's files", () => {
  it.each([
    ["Exporter en PDF", "La transcription a été exportée au format PDF", /\.pdf$/],
    ["Exporter en Word", "La transcription a été exportée au format Word", /\.docx$/],
    ["Exporter en Markdown", "La transcription a été exportée au format Markdown", /\.md$/],
  ])("%s: saved, reported and confirmed", async (label, message, extension) => {
    render(transcriptMenu());
    openMenu();
    await choose(label);
    await settled();
    expect(reported).toEqual({ success: [message], error: [] });
    const path = (bridge.desktop.callsOf("plugin:fs|write_file")[0]?.args as { path: string }).path;
    expect(path).toMatch(/^\/tmp\/Transcription_Point_d_équipe_12_03_\d{4}-\d\d-\d\d\./);
    expect(path).toMatch(extension);
    nextFrames();
    expect(host.querySelector('[role="status"]')?.textContent).toBe("Réunion terminéeEnregistrement sauvegardé avec succès");
  });

  it.each([
    ["a refused write", () => Promise.reject(new Error("disque plein")), "Erreur lors de l'exportation: disque plein"],
    ["a failure without a message", () => Promise.reject(new Error("")), "Erreur lors de l'exportation: Erreur inconnue"],
  ])("%s is reported", async (_, write, message) => {
    bridge.desktop.answer("plugin:fs|write_file", write);
    render(transcriptMenu());
    openMenu();
    await choose("Exporter en Markdown");
    await settled();
    expect(reported).toEqual({ success: [], error: [message] });
    nextFrames();
    expect(host.querySelector('[role="status"]')).toBeNull();
  });

  it.each([[""], [null], [undefined]])("without a meeting id (%j) nothing is saved", async (meetingId) => {
    render(transcriptMenu({ meetingId }));
    openMenu();
    await choose("Exporter en PDF");
    expect(reported).toEqual({ success: [], error: ["La transcription n'est pas disponible pour l'exportation"] });
    expect(bridge.desktop.callsOf("plugin:dialog|save")).toEqual([]);
  });
});

describe("the summary's files", () => {
  it.each([
    ["Exporter en PDF", null, "PDF exporté avec succès", /^Point_déquipe_1203_\d{4}-\d\d-\d\d\.pdf$/],
    ["Exporter en Word", null, "Document Word exporté avec succès", /^Point_déquipe_1203_\d{4}-\d\d-\d\d\.docx$/],
    ["Exporter en PDF", DEFAULT_TEMPLATE_LAYOUT, "PDF exporté avec succès", /^Compte_rendu_Point_d_équipe_12_03_\d{4}-\d\d-\d\d\.pdf$/],
    ["Exporter en Word", DEFAULT_TEMPLATE_LAYOUT, "Document Word exporté avec succès", /^Compte_rendu_Point_d_équipe_12_03_\d{4}-\d\d-\d\d\.docx$/],
  ])("%s with layout %j: saved under the style's name, reported and confirmed", async (label, layout, message, name) => {
    render(summaryMenu({ layout }));
    openMenu();
    await choose(label);
    await settled();
    expect(reported).toEqual({ success: [message], error: [] });
    const options = (bridge.desktop.callsOf("plugin:dialog|save")[0]?.args as { options: { defaultPath: string } }).options;
    expect(options.defaultPath).toMatch(name);
    nextFrames();
    expect(host.querySelector('[role="status"]')?.textContent).toBe("Réunion terminéeEnregistrement sauvegardé avec succès");
  });

  it("an empty fence is reported empty before any dialog", async () => {
    render(summaryMenu({ summaryText: "```markdown\n\n```" }));
    openMenu();
    await choose("Exporter en PDF");
    expect(reported).toEqual({ success: [], error: ["Le compte rendu est vide"] });
    expect(bridge.desktop.callsOf("plugin:dialog|save")).toEqual([]);
  });

  it("a refused write is reported as the export's failure", async () => {
    bridge.desktop.answer("plugin:fs|write_file", () => Promise.reject(new Error("disque plein")));
    render(summaryMenu());
    openMenu();
    await choose("Exporter en Word");
    await settled();
    expect(reported).toEqual({ success: [], error: ["Erreur lors de l'export"] });
  });
});
