// Whether the first sign-in's questionnaire opens: at once (200 ms) when a
// draft is kept, else when the backend says the user has not completed it
// (500 ms). A failed check opens nothing and reports it not completed.

import { useCallback, useEffect, useState } from "react";

import { profileService } from "../data";
import { pageLogger } from "../shell/pageLogger";
import { completedKey, hasDraft } from "./onboardingRules";
import { onboardingTexts } from "./texts";

export const DRAFT_OPEN_MS = 200;
export const STATUS_OPEN_MS = 500;

export interface OnboardingQuestionnaireState {
  showQuestionnaire: boolean;
  isCompleted: boolean;
  isLoading: boolean;
  completeQuestionnaire: () => void;
  resetQuestionnaire: () => void;
}

const readOnboardingStatus = () => profileService.getOnboardingStatus();

function writeCompleted(userId: string | number | null): void {
  try {
    localStorage.setItem(completedKey(userId), "true");
  } catch {
    // kept for this page only
  }
}

export function useOnboardingQuestionnaire(userId: string | number | null, readStatus: () => Promise<{ onboarding_completed?: boolean }> = readOnboardingStatus): OnboardingQuestionnaireState {
  const [show, setShow] = useState(false);
  const [completed, setCompleted] = useState(true);
  const [loading, setLoading] = useState(true);

  useEffect(() => {
    if (userId === null) return undefined;
    let gone = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const openAfter = (ms: number) => {
      timer = setTimeout(() => {
        if (!gone) setShow(true);
      }, ms);
    };
    void (async () => {
      if (hasDraft()) {
        setCompleted(false);
        setLoading(false);
        openAfter(DRAFT_OPEN_MS);
        return;
      }
      try {
        const status = await readStatus();
        if (gone) return;
        if (status?.onboarding_completed === true) {
          writeCompleted(userId);
          setCompleted(true);
        } else {
          setCompleted(false);
          openAfter(STATUS_OPEN_MS);
        }
      } catch (error) {
        if (gone) return;
        pageLogger.error(onboardingTexts.log.status, error);
        setCompleted(false);
      }
      setLoading(false);
    })();
    return () => {
      gone = true;
      clearTimeout(timer);
    };
  }, [userId, readStatus]);

  const completeQuestionnaire = useCallback(() => {
    writeCompleted(userId);
    setShow(false);
    setCompleted(true);
  }, [userId]);

  const resetQuestionnaire = useCallback(() => {
    try {
      localStorage.removeItem(completedKey(userId));
    } catch {
      // nothing kept
    }
    setShow(true);
    setCompleted(false);
  }, [userId]);

  return { showQuestionnaire: show, isCompleted: completed, isLoading: loading, completeQuestionnaire, resetQuestionnaire };
}
