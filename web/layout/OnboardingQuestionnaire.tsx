// The first sign-in's questionnaire. Not built yet: reports itself
// completed, so that nothing waits for it.
import { useEffect } from "react";

export interface OnboardingQuestionnaireProps {
  userId: number | string;
  onCompleted: () => void;
}

export default function OnboardingQuestionnaire({ onCompleted }: OnboardingQuestionnaireProps) {
  useEffect(() => onCompleted(), [onCompleted]);
  return null;
}
