// The rules of the first sign-in's questionnaire: its starting answers, the
// defaults a persona brings, its pages (the company page only for an
// employee or a company), when a page may be left forward, its draft, and
// how the program's permission answers read.

import { findPhoneCountry, phoneDigits, PHONE_COUNTRIES } from "../ui/phone";
import type { OnboardingAnswers } from "./onboardingCompletion";

export const DRAFT_KEY = "vantrel_onboarding_questionnaire_draft_v1";

export const completedKey = (userId: string | number | null | undefined): string =>
  userId === null || userId === undefined || userId === "" ? "vantrel_onboarding_questionnaire_completed" : `vantrel_onboarding_questionnaire_completed_${String(userId)}`;

export const START_ANSWERS: OnboardingAnswers = {
  persona: "",
  phoneCountryCode: "+33",
  phone: "",
  usage: [],
  status: "",
  companyName: "",
  sector: "",
  source: "",
  platformChoice: "",
  cguAccepted: false,
  permNotifGranted: false,
  permMicGranted: false,
  permSysAudioGranted: false,
};

const PERSONA_DEFAULTS: Record<string, Partial<Pick<OnboardingAnswers, "status" | "sector">>> = {
  cabinet: { status: "freelance" },
  collectivite: { status: "employee", sector: "public" },
  entreprise: { status: "employee" },
  independant: { status: "freelance" },
};

// The persona chosen, its defaults written only where nothing was given.
export function choosePersona(answers: OnboardingAnswers, persona: string): OnboardingAnswers {
  const next = { ...answers, persona };
  const defaults = PERSONA_DEFAULTS[persona] ?? {};
  if (defaults.status && next.status === "") next.status = defaults.status;
  if (defaults.sector && next.sector === "") next.sector = defaults.sector;
  return next;
}

export type OnboardingStep = "persona" | "phone" | "usage" | "status" | "company" | "source" | "platform" | "permissions" | "calendar" | "terms";

const ALL_STEPS: readonly OnboardingStep[] = ["persona", "phone", "usage", "status", "company", "source", "platform", "permissions", "calendar", "terms"];

export const asksCompany = (status: string): boolean => status === "employee" || status === "company";

// The pages in order, each a step.
export const pagesFor = (status: string): OnboardingStep[] => ALL_STEPS.filter((step) => step !== "company" || asksCompany(status));

// The digits a number needs: the country's, 9 for an unknown country.
export function phoneDigitsNeeded(code: string): number {
  return PHONE_COUNTRIES.some((country) => country.code === code) ? findPhoneCountry(code).digits : 9;
}

export function mayGoOn(step: OnboardingStep, answers: OnboardingAnswers): boolean {
  switch (step) {
    case "persona":
      return answers.persona !== "";
    case "phone":
      return phoneDigits(answers.phone).length >= phoneDigitsNeeded(answers.phoneCountryCode);
    case "usage":
      return answers.usage.length > 0;
    case "status":
      return answers.status !== "";
    case "company":
      return answers.companyName.trim() !== "";
    case "source":
      return answers.source !== "";
    case "platform":
      return answers.platformChoice !== "";
    case "permissions":
      return answers.permMicGranted === true;
    case "calendar":
      return true;
    case "terms":
      return answers.cguAccepted;
  }
}

export interface Draft {
  step: number;
  data: OnboardingAnswers;
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

// The stored draft laid over the starting answers, its permissions
// forgotten; null for no draft or one that does not read.
export function readDraft(storage: Pick<Storage, "getItem"> = localStorage): Draft | null {
  try {
    const text = storage.getItem(DRAFT_KEY);
    if (text === null) return null;
    const parsed = JSON.parse(text) as unknown;
    if (!isObject(parsed) || typeof parsed.step !== "number" || !Number.isFinite(parsed.step) || !isObject(parsed.data)) return null;
    const data = { ...START_ANSWERS, ...(parsed.data as Partial<OnboardingAnswers>), permNotifGranted: false, permMicGranted: false, permSysAudioGranted: false };
    if (!Array.isArray(data.usage)) data.usage = [];
    return { step: Math.max(0, Math.floor(parsed.step)), data };
  } catch {
    return null;
  }
}

export const hasDraft = (storage: Pick<Storage, "getItem"> = localStorage): boolean => readDraft(storage) !== null;

export function writeDraft(draft: Draft, storage: Pick<Storage, "setItem"> = localStorage): void {
  try {
    storage.setItem(DRAFT_KEY, JSON.stringify(draft));
  } catch {
    // the draft is lost, the questionnaire goes on
  }
}

export function removeDraft(storage: Pick<Storage, "removeItem"> = localStorage): void {
  try {
    storage.removeItem(DRAFT_KEY);
  } catch {
    // nothing to remove
  }
}

export type PermissionState = "notDetermined" | "denied" | "restricted" | "granted" | "pending" | "unknown";

// The program's answer for a permission: 0..3, anything else is a refusal.
export function tccState(answer: unknown): PermissionState {
  switch (answer) {
    case 0:
      return "notDetermined";
    case 1:
      return "denied";
    case 2:
      return "restricted";
    case 3:
      return "granted";
    default:
      return "denied";
  }
}

// The browser's permission word as a state.
export const browserState = (permission: string): PermissionState => (permission === "granted" ? "granted" : permission === "denied" ? "denied" : "notDetermined");

export type SystemKind = "windows" | "mac" | "other";

export const platformWord = (system: SystemKind): string => (system === "windows" ? "Windows" : system === "mac" ? "macOS" : "système");
