// The first sign-in's questionnaire, the saving of its answers and the mark
// of a finished onboarding.
export { default as OnboardingQuestionnaire } from "./OnboardingQuestionnaire";
export { completeOnboarding, type OnboardingAnswers } from "./onboardingCompletion";
export { completedKey } from "./onboardingRules";
export { useOnboardingQuestionnaire } from "./useOnboardingQuestionnaire";
