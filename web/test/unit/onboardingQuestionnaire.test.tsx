import { act } from "react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";

import type { OnboardingAnswers } from "../../onboarding/onboardingCompletion";
import OnboardingQuestionnaire from "../../onboarding/OnboardingQuestionnaire";
import { choosePersona, DRAFT_KEY, mayGoOn, pagesFor, platformWord, readDraft, START_ANSWERS, tccState } from "../../onboarding/onboardingRules";
import { useOnboardingQuestionnaire } from "../../onboarding/useOnboardingQuestionnaire";
import { formatPhoneNumber } from "../../ui/phone";
import { installMockBridge, removeMockBridge } from "../mock-bridge/install";
import { mountTestRoot, unmountTestRoot, type TestRoot } from "./support/testRoot";

let mounted: TestRoot;
beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  mounted = mountTestRoot();
});
afterEach(() => {
  unmountTestRoot(mounted);
  vi.useRealTimers();
  removeMockBridge();
});

const settle = (ms = 0) => act(async () => vi.advanceTimersByTimeAsync(ms));

it.each([
  ["student", 9, false],
  ["freelance", 9, false],
  ["employee", 10, true],
  ["company", 10, true],
  ["", 9, false],
])("the status %j gives %i pages (company page: %s)", (status, count, company) => {
  const pages = pagesFor(status);
  expect(pages).toHaveLength(count);
  expect(pages.includes("company")).toBe(company);
  expect(pages.includes("terms") && pages[pages.length - 1] === "terms").toBe(true);
});

it.each([
  ["collectivite", {}, "employee", "public"],
  ["cabinet", {}, "freelance", ""],
  ["entreprise", {}, "employee", ""],
  ["independant", {}, "freelance", ""],
  ["collectivite", { status: "student" }, "student", "public"],
  ["collectivite", { sector: "santé" }, "employee", "santé"],
])("choosing %j over %j sets status %j and sector %j", (persona, given, status, sector) => {
  const answers = choosePersona({ ...START_ANSWERS, ...given }, persona);
  expect([answers.persona, answers.status, answers.sector]).toEqual([persona, status, sector]);
});

it.each([
  ["+33", "06 12 34 56 78", "6 12 34 56 78", true],
  ["+33", "6 12 34 56", "6 12 34 56", false],
  ["+1", "555 123 456", "555-123-456", false],
  ["+1", "5551234567", "555-123-4567", true],
])("%s with %j typed reads %j and may go on: %s", (code, typed, shown, complete) => {
  const phone = formatPhoneNumber(typed, code);
  expect(phone).toBe(shown);
  expect(mayGoOn("phone", { ...START_ANSWERS, phoneCountryCode: code, phone })).toBe(complete);
});

it("an unknown country wants 9 digits", () => {
  expect(mayGoOn("phone", { ...START_ANSWERS, phoneCountryCode: "+999", phone: "12345678" })).toBe(false);
  expect(mayGoOn("phone", { ...START_ANSWERS, phoneCountryCode: "+999", phone: "123456789" })).toBe(true);
});

it.each([
  [0, "notDetermined"],
  [1, "denied"],
  [2, "restricted"],
  [3, "granted"],
  [4, "denied"],
  [-1, "denied"],
  ["3", "denied"],
  [null, "denied"],
])("tcc_status %j reads %j", (answer, state) => {
  expect(tccState(answer)).toBe(state);
});

it("the platform's word: Windows, macOS, else « système »", () => {
  expect([platformWord("windows"), platformWord("mac"), platformWord("other")]).toEqual(["Windows", "macOS", "système"]);
});

it.each([
  ['{"step": 5, "data": {"persona": "cabinet", "permMicGranted": true}}', 5],
  ['{"step": "5", "data": {}}', null],
  ['{"step": 2, "data": []}', null],
  ['{"step": 2}', null],
  ["pas du JSON", null],
])("the draft %s restores at page %j", (text, step) => {
  localStorage.setItem(DRAFT_KEY, text);
  const draft = readDraft();
  expect(draft?.step ?? null).toBe(step);
  if (draft) expect([draft.data.persona, draft.data.phoneCountryCode, draft.data.permMicGranted]).toEqual(["cabinet", "+33", false]);
});

const button = (label: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === label);
const title = () => document.querySelector('[role="dialog"] h2')?.textContent;
const click = async (label: string) => {
  act(() => button(label)?.click());
  await settle();
};

function show(onComplete: (answers: OnboardingAnswers) => void = () => undefined) {
  act(() => mounted.root.render(<OnboardingQuestionnaire isOpen onComplete={onComplete} />));
}

it("« Collectivité / secteur public » leads through the status, « Salarié » chosen, to the company page; the draft follows", async () => {
  installMockBridge();
  show();
  await settle();
  expect(title()).toBe("Bienvenue sur Vantrel");
  expect(button("Continuer")?.disabled).toBe(true);
  await click("Collectivité / secteur publicMairie, agglomération, ministère, école…");
  expect(button("Continuer")?.disabled).toBe(false);
  await click("Continuer");
  expect(title()).toBe("Votre numéro de téléphone");
  const field = document.querySelector<HTMLInputElement>('input[type="tel"]');
  expect(document.activeElement).toBe(field);
  expect(document.body.textContent).toContain("Vous pouvez saisir avec ou sans le 0 au début (ex. 6 12 34 56 78)");
  act(() => {
    const descriptor = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value");
    descriptor?.set?.call(field, "06 12 34 56 78");
    field?.dispatchEvent(new Event("input", { bubbles: true }));
  });
  expect(field?.value).toBe("6 12 34 56 78");
  await click("Continuer");
  await click("Réunions professionnelles");
  await click("Continuer");
  expect(title()).toBe("Quel est votre statut ?");
  expect(button("Salarié")?.getAttribute("aria-checked")).toBe("true");
  await click("Continuer");
  expect(title()).toBe("Nom de votre entreprise");
  expect(document.body.textContent).toContain("Dans quelle entreprise travaillez-vous ?");
  expect(document.querySelectorAll(".onboarding-dot")).toHaveLength(10);
  const draft = JSON.parse(localStorage.getItem(DRAFT_KEY) ?? "{}") as { step: number; data: OnboardingAnswers };
  expect(draft.step).toBe(4);
  expect([draft.data.persona, draft.data.status, draft.data.sector, draft.data.phone, draft.data.usage]).toEqual(["collectivite", "employee", "public", "6 12 34 56 78", ["meetings"]]);
  await click("Retour");
  await click("Étudiant");
  expect(document.querySelectorAll(".onboarding-dot")).toHaveLength(9);
});

it("on the permissions page a denied microphone keeps « Continuer » off, offers « Réessayer » here, and « Configurer plus tard » goes on to « Passer »", async () => {
  const { desktop } = installMockBridge();
  desktop.answer("tcc_status", ({ kind }) => (kind === "mic" ? 1 : 3));
  localStorage.setItem(DRAFT_KEY, JSON.stringify({ step: 6, data: { persona: "cabinet", status: "freelance", platformChoice: "desktop" } }));
  show();
  await settle();
  expect(title()).toBe("Autorisations système");
  expect(document.body.textContent).toContain("Vantrel a besoin de ces permissions système pour fonctionner correctement.");
  const mic = document.querySelector('[data-kind="mic"]');
  expect(mic?.getAttribute("data-state")).toBe("denied");
  expect(mic?.textContent).toContain("Activez « Microphone » dans les paramètres système, puis revenez ici.");
  expect([...(mic?.querySelectorAll("button") ?? [])].map((b) => b.textContent)).toEqual(["Réessayer"]);
  expect(document.querySelector('[data-kind="notif"]')?.textContent).toContain("Activé");
  expect(button("Continuer")?.disabled).toBe(true);

  // Allowed in the system's settings: the next read turns the row.
  desktop.answer("tcc_status", () => 3);
  await settle(1_500);
  expect(mic?.textContent).toContain("Activé");
  expect(button("Continuer")?.disabled).toBe(false);
  expect(button("Configurer plus tard")).toBeUndefined();
  desktop.answer("tcc_status", () => 1);
  await settle(1_500);
  await click("Configurer plus tard");
  expect(title()).toBe("Connectez votre calendrier");
  expect(button("Passer")?.disabled).toBe(false);
  await click("Passer");
  expect(title()).toBe("Dernière étape !");
  expect(button("Commencer")?.disabled).toBe(true);
});

it("the last page completes with the answers and removes the draft", async () => {
  installMockBridge();
  localStorage.setItem(DRAFT_KEY, JSON.stringify({ step: 8, data: { persona: "cabinet", status: "freelance" } }));
  const done = vi.fn();
  show(done);
  await settle();
  const box = document.querySelector<HTMLInputElement>('input[type="checkbox"]');
  act(() => box?.click());
  await click("Commencer");
  expect(done).toHaveBeenCalledTimes(1);
  expect((done.mock.calls[0]?.[0] as OnboardingAnswers).cguAccepted).toBe(true);
  expect(localStorage.getItem(DRAFT_KEY)).toBeNull();
});

it.each([
  ["a draft opens it after 200 ms, unasked", true, () => Promise.resolve({ onboarding_completed: true }), 200, true, false],
  ["completed on the backend", false, () => Promise.resolve({ onboarding_completed: true }), 1_000, false, true],
  ["not completed: opens after 500 ms", false, () => Promise.resolve({ onboarding_completed: false }), 500, true, false],
  ["a failed check opens nothing", false, () => Promise.reject(new Error("hors ligne")), 1_000, false, false],
])("the check: %s", async (_name, draft, readStatus, after, shown, completed) => {
  installMockBridge();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  if (draft) localStorage.setItem(DRAFT_KEY, JSON.stringify({ step: 1, data: {} }));
  const read = vi.fn(readStatus);
  let state: ReturnType<typeof useOnboardingQuestionnaire> | null = null;
  function Probe() {
    const held = useOnboardingQuestionnaire(7, read);
    state = held;
    return null;
  }
  act(() => mounted.root.render(<Probe />));
  await settle(after - 1);
  expect(state).toMatchObject({ showQuestionnaire: false });
  await settle(1);
  expect(state).toMatchObject({ showQuestionnaire: shown, isCompleted: completed, isLoading: false });
  expect(read).toHaveBeenCalledTimes(draft ? 0 : 1);
  expect(localStorage.getItem("vantrel_onboarding_questionnaire_completed_7")).toBe(completed ? "true" : null);
});
