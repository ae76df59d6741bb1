import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, expect, it, vi } from "vitest";

import { profileService, type ContextBiasWordsService } from "../../data/profileService";
import { Dictionary } from "../../dictionary/DictionaryPage";
import { addWord, editWord } from "../../dictionary/dictionaryWords";
import { NotificationProvider } from "../../shell/NotificationProvider";
import { currentToasts, dismissToast } from "../../shell/toasts";
import { installMockBridge, removeMockBridge } from "../mock-bridge/install";
import { refused } from "./support/refusals";

vi.mock("../../ui/lottiePlayer", () => ({ loadLottiePlayer: () => new Promise(() => undefined), LOTTIE_WASM_URL: "/dotlottie-player.wasm" }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

it.each<[string, string[], string[], string, unknown]>([
  ["a new word, trimmed", ["NDA"], [], "  KPI ", { kind: "changed", words: ["NDA", "KPI"], word: "KPI" }],
  ["an own word in another case", ["NDA"], [], "nda", { kind: "duplicate" }],
  ["an organisation word in another case", [], ["EBITDA"], "ebitda", { kind: "duplicate" }],
  ["blanks", ["NDA"], [], "   ", { kind: "none" }],
])("adding %s", (_name, own, org, typed, change) => {
  expect(addWord(own, org, typed)).toEqual(change);
});

it.each<[string, number, string, unknown]>([
  ["into blanks removes it", 1, "  ", { kind: "changed", words: ["NDA", "RGPD"] }],
  ["unchanged does nothing", 0, " NDA ", { kind: "none" }],
  ["into another own word refuses", 0, "rgpd", { kind: "duplicate" }],
  ["into its own text in another case replaces it", 0, "nda", { kind: "changed", words: ["nda", "KPI", "RGPD"], word: "nda" }],
  ["into an organisation word is accepted", 2, "EBITDA", { kind: "changed", words: ["NDA", "KPI", "EBITDA"], word: "EBITDA" }],
])("editing a word %s", (_name, index, typed, change) => {
  expect(editWord(["NDA", "KPI", "RGPD"], index, typed)).toEqual(change);
});

interface Fake {
  service: ContextBiasWordsService;
  saved: string[][];
}

function fakeService(own: string[], org: string[], save: () => Promise<unknown> = () => Promise.resolve({})): Fake {
  const saved: string[][] = [];
  return {
    saved,
    service: {
      getContextBiasWords: () => Promise.resolve({ words: own }),
      getOrgContextBiasWords: () => Promise.resolve({ words: org, count: org.length, read_only: true }),
      updateContextBiasWords: (words) => {
        saved.push([...words]);
        return save();
      },
    },
  };
}

let root: Root | undefined;
let host: HTMLElement;

beforeEach(() => {
  for (const toast of currentToasts()) dismissToast(toast.id);
  installMockBridge();
  host = document.createElement("div");
  document.body.append(host);
});
afterEach(() => {
  act(() => root?.unmount());
  root = undefined;
  host.remove();
  removeMockBridge();
});

async function show(fake?: Fake): Promise<void> {
  root = createRoot(host);
  await act(async () => {
    root?.render(<NotificationProvider>{fake ? <Dictionary service={fake.service} /> : <Dictionary />}</NotificationProvider>);
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

const byLabel = (label: string) => host.querySelector<HTMLElement>(`[aria-label="${label}"]`);
const toasts = () => [...host.querySelectorAll(".toast")].map((toast) => toast.textContent.replace("×", ""));

// A value typed into a React field.
function type(input: HTMLInputElement, value: string): void {
  const property = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value");
  property?.set?.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

async function press(element: Element, key: string): Promise<void> {
  await act(async () => {
    element.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true }));
    await Promise.resolve();
  });
}

async function settle(): Promise<void> {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

it("without a service of its own the page reads through the profile service", async () => {
  const own = vi.spyOn(profileService, "getContextBiasWords").mockResolvedValue({ words: ["NDA"] });
  const org = vi.spyOn(profileService, "getOrgContextBiasWords").mockResolvedValue({ words: ["EBITDA"], count: 1, read_only: true });
  try {
    await show();
    expect([own.mock.calls.length, org.mock.calls.length]).toEqual([1, 1]);
    expect(host.textContent).toContain("NDA");
    expect(host.textContent).toContain("EBITDA");
  } finally {
    own.mockRestore();
    org.mockRestore();
  }
});

it.each([
  [["A", "B"], ["C", "D"], false],
  [["A", "B", "E"], ["C", "D"], true],
  [["A", "B", "C", "D", "E"], [], true],
])("own %j and organisation %j: search field %s", async (own, org, searchable) => {
  await show(fakeService(own, org));
  expect(byLabel("Rechercher un terme") !== null).toBe(searchable);
  expect([...host.querySelectorAll(".chip")].map((chip) => chip.querySelector("span")?.textContent ?? chip.textContent)).toEqual([...org, ...own]);
});

it("a search keeps the matching words of both lists, and says when none match", async () => {
  await show(fakeService(["due diligence", "KPI", "RGPD"], ["Diligence raisonnable", "NDA"]));
  const search = byLabel("Rechercher un terme") as HTMLInputElement;
  act(() => type(search, "DILI"));
  expect([...host.querySelectorAll(".chip")].map((chip) => chip.querySelector("span")?.textContent ?? chip.textContent)).toEqual(["Diligence raisonnable", "due diligence"]);
  act(() => type(search, "zzz"));
  expect(host.textContent).toContain("Aucun terme trouvé.");
});

it("an edit into blanks removes the word and sends the shorter list; Escape changes nothing", async () => {
  const fake = fakeService(["NDA", "KPI"], []);
  await show(fake);
  act(() => byLabel("Modifier « KPI »")?.click());
  const inline = byLabel("Modifier le mot") as HTMLInputElement;
  expect([inline.value, inline.maxLength, document.activeElement === inline]).toEqual(["KPI", 50, true]);
  act(() => type(inline, "KPIs"));
  await press(inline, "Escape");
  expect(fake.saved).toEqual([]);
  act(() => byLabel("Modifier « KPI »")?.click());
  act(() => type(byLabel("Modifier le mot") as HTMLInputElement, "   "));
  await press(byLabel("Modifier le mot") as HTMLInputElement, "Enter");
  await settle();
  expect(fake.saved).toEqual([["NDA"]]);
  expect(byLabel("Modifier « KPI »")).toBeNull();
});

it("an edit into another own word is refused; into an organisation word it is kept", async () => {
  const fake = fakeService(["NDA", "KPI"], ["EBITDA"]);
  await show(fake);
  act(() => byLabel("Modifier « KPI »")?.click());
  act(() => type(byLabel("Modifier le mot") as HTMLInputElement, "nda"));
  await press(byLabel("Modifier le mot") as HTMLInputElement, "Enter");
  expect(toasts()).toEqual(["ErreurCe mot existe déjà dans la liste"]);
  expect(fake.saved).toEqual([]);
  act(() => byLabel("Modifier « KPI »")?.click());
  act(() => type(byLabel("Modifier le mot") as HTMLInputElement, "ebitda"));
  await press(byLabel("Modifier le mot") as HTMLInputElement, "Enter");
  await settle();
  expect(fake.saved).toEqual([["NDA", "ebitda"]]);
});

it.each([
  ["the error's message", () => Promise.reject(new Error("Quota atteint")), "Quota atteint"],
  ["a refusal without one", () => refused(422, { detail: [{ msg: "x" }] }), "Impossible de sauvegarder"],
])("a failed save shows %s and keeps the list on screen", async (_name, save, text) => {
  const fake = fakeService(["NDA", "KPI"], [], save);
  await show(fake);
  act(() => byLabel("Retirer « KPI »")?.click());
  await settle();
  expect(fake.saved).toEqual([["NDA"]]);
  expect(toasts()).toEqual([`Erreur${text}`]);
  expect(byLabel("Retirer « KPI »")).toBeNull();
  expect(byLabel("Retirer « NDA »")).not.toBeNull();
});

it("an example chip adds its word, and the field takes 50 characters", async () => {
  const fake = fakeService([], []);
  await show(fake);
  const field = byLabel("Nouveau mot") as HTMLInputElement;
  expect(field.maxLength).toBe(50);
  const chip = [...host.querySelectorAll("button")].find((button) => button.textContent === "+ NDA");
  act(() => chip?.click());
  await settle();
  expect(fake.saved).toEqual([["NDA"]]);
  expect(toasts()).toEqual(["Mot ajouté« NDA » a été ajouté à votre dictionnaire"]);
  expect(host.textContent).not.toContain("Essayez avec ces exemples");
});
