import { expect, it, vi } from "vitest";

import { completeOnboarding, type OnboardingAnswers, type OnboardingCollaborators } from "../../onboarding/onboardingCompletion";

const answers: OnboardingAnswers = {
  persona: "collectivite",
  phoneCountryCode: "+33",
  phone: "6 12 34 56 78",
  usage: ["notes", "meetings", "notes", "courses", "meetings"],
  status: "employee",
  companyName: "Mairie de Lyon",
  sector: "public",
  source: "search",
  platformChoice: "desktop",
  cguAccepted: true,
  permNotifGranted: true,
  permMicGranted: true,
  permSysAudioGranted: false,
};

function collaborators(failing: { questionnaire?: boolean; platform?: boolean } = {}) {
  const calls: string[] = [];
  const parts = {
    saveOnboardingQuestionnaire: vi.fn((body: unknown) => {
      calls.push("questionnaire");
      return failing.questionnaire ? Promise.reject(new Error("503")) : Promise.resolve(body);
    }),
    setUserPlatformChoice: vi.fn((choice: string) => {
      calls.push("platform");
      return failing.platform ? Promise.reject(new Error("timed out")) : Promise.resolve({ platform_choice: choice });
    }),
    markCompleted: vi.fn(() => calls.push("completed")),
    logError: vi.fn<(...values: unknown[]) => void>(),
  } satisfies OnboardingCollaborators;
  return { parts, calls };
}

it("sends the answers with the usages deduplicated, sorted and joined, then the platform, and copies persona and platform", async () => {
  const { parts, calls } = collaborators();
  await expect(completeOnboarding(answers, parts)).resolves.toEqual({ persona: "collectivite", platform_choice: "desktop" });
  expect(parts.saveOnboardingQuestionnaire).toHaveBeenCalledWith({
    phone_country_code: "+33",
    phone: "6 12 34 56 78",
    usage: "courses,meetings,notes",
    status: "employee",
    company_name: "Mairie de Lyon",
    activity_sector: "public",
    discovery_source: "search",
    cgu_accepted: true,
    persona: "collectivite",
  });
  expect(parts.setUserPlatformChoice).toHaveBeenCalledWith("desktop");
  expect(calls).toEqual(["questionnaire", "platform", "completed"]);
  expect(parts.logError).not.toHaveBeenCalled();
});

it.each([
  ["empty company and sector", { companyName: "", sector: "" }, { company_name: null, activity_sector: null }],
  ["blank company", { companyName: "   ", sector: "public" }, { company_name: null, activity_sector: "public" }],
  ["one usage", { usage: ["other"] }, { usage: "other" }],
  ["no usage", { usage: [] }, { usage: "" }],
])("%s", async (_, changes, expected) => {
  const { parts } = collaborators();
  await completeOnboarding({ ...answers, ...changes }, parts);
  expect(parts.saveOnboardingQuestionnaire.mock.calls[0]?.[0]).toMatchObject(expected);
});

it.each([
  ["a refused platform is logged and the rest goes on", { platform: true }, { persona: "collectivite", platform_choice: "desktop" }, ["[RootLayout] Error saving platform_choice:"]],
  ["a refused questionnaire is logged and nothing is copied", { questionnaire: true }, null, ["[RootLayout] Error saving questionnaire:"]],
  ["both refused", { questionnaire: true, platform: true }, null, ["[RootLayout] Error saving questionnaire:", "[RootLayout] Error saving platform_choice:"]],
])("%s; the questionnaire is marked completed", async (_, failing, copied, logged) => {
  const { parts } = collaborators(failing);
  await expect(completeOnboarding(answers, parts)).resolves.toEqual(copied);
  expect(parts.logError.mock.calls.map((call) => call[0])).toEqual(logged);
  expect(parts.logError.mock.calls.every((call) => call[1] instanceof Error)).toBe(true);
  expect(parts.markCompleted).toHaveBeenCalledTimes(1);
});

it("without a chosen platform nothing but the questionnaire is sent, and the platform is copied as null", async () => {
  const { parts, calls } = collaborators();
  await expect(completeOnboarding({ ...answers, platformChoice: "", persona: "" }, parts)).resolves.toEqual({ persona: null, platform_choice: null });
  expect(calls).toEqual(["questionnaire", "completed"]);
});

it("a collaborator that throws at once still leaves the questionnaire completed", async () => {
  const { parts } = collaborators();
  parts.saveOnboardingQuestionnaire.mockImplementation(() => {
    throw new Error("bridge gone");
  });
  await expect(completeOnboarding(answers, parts)).resolves.toBeNull();
  expect(parts.markCompleted).toHaveBeenCalledTimes(1);
});
