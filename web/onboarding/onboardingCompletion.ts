// What the frame does with the questionnaire's answers: it saves them as
// the user's onboarding profile, saves the chosen platform on its own, and
// tells the caller which fields of the signed-in user to update. The
// questionnaire is marked completed whatever happens, so it never comes
// back because the backend could not be reached.

import type { PlatformChoice } from "../data";
import { pageLogger } from "../shell/pageLogger";
import { onboardingLogTexts as logTexts } from "./texts";

// The questionnaire's answers as the user gave them.
export interface OnboardingAnswers {
  persona: string;
  phoneCountryCode: string;
  phone: string;
  usage: readonly string[];
  status: string;
  companyName: string;
  sector: string;
  source: string;
  platformChoice: PlatformChoice | "";
  cguAccepted: boolean;
  permNotifGranted?: boolean;
  permMicGranted?: boolean;
  permSysAudioGranted?: boolean;
}

// The body of the questionnaire's save.
export interface OnboardingQuestionnaireBody {
  phone_country_code: string;
  phone: string;
  usage: string;
  status: string;
  company_name: string | null;
  activity_sector: string | null;
  discovery_source: string;
  cgu_accepted: boolean;
  persona: string;
}

export interface OnboardingCollaborators {
  saveOnboardingQuestionnaire: (body: OnboardingQuestionnaireBody) => Promise<unknown>;
  setUserPlatformChoice: (choice: PlatformChoice) => Promise<unknown>;
  // Closes the questionnaire for good.
  markCompleted: () => void;
  logError?: (...values: unknown[]) => void;
}

// The fields of the signed-in user the answers change.
export interface OnboardingUserFields {
  persona: string | null;
  platform_choice: string | null;
}

const orNull = (text: string): string | null => (text.trim() === "" ? null : text);

export function questionnaireBody(answers: OnboardingAnswers): OnboardingQuestionnaireBody {
  return {
    phone_country_code: answers.phoneCountryCode,
    phone: answers.phone,
    usage: [...new Set(answers.usage)].sort().join(","),
    status: answers.status,
    company_name: orNull(answers.companyName),
    activity_sector: orNull(answers.sector),
    discovery_source: answers.source,
    cgu_accepted: answers.cguAccepted,
    persona: answers.persona,
  };
}

// The user fields to copy, or null when the answers could not be saved
// (the user then keeps what the backend last said).
export async function completeOnboarding(answers: OnboardingAnswers, collaborators: OnboardingCollaborators): Promise<OnboardingUserFields | null> {
  const logError = collaborators.logError ?? pageLogger.error;
  try {
    let saved = true;
    try {
      await collaborators.saveOnboardingQuestionnaire(questionnaireBody(answers));
    } catch (error) {
      saved = false;
      logError(logTexts.questionnaireFailed, error);
    }
    if (answers.platformChoice !== "") {
      try {
        await collaborators.setUserPlatformChoice(answers.platformChoice);
      } catch (error) {
        logError(logTexts.platformFailed, error);
      }
    }
    return saved ? { persona: orNull(answers.persona), platform_choice: orNull(answers.platformChoice) } : null;
  } finally {
    collaborators.markCompleted();
  }
}
