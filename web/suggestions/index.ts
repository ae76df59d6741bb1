// The suggested actions: the store of each meeting's, the widget, the
// detail dialog and its provider, the applications' labels, the counts,
// the marks on a meeting's card.
export { getSuggestionTaskLabel, payloadRows, statusBadge, suggestionFailure } from "./suggestionRules";
export { SuggestionsSection, type SuggestionsSectionProps } from "./SuggestionsSection";
export { SuggestionDetailModalProvider, useSuggestionDetailModal, type SuggestionDetailModal } from "./SuggestionDetailModal";
export { useSuggestionsStore } from "./suggestionsStore";
export { useSuggestionAppMeta, type SuggestionAppMeta } from "./suggestionAppMeta";
export { badgeTotal, useSuggestionBadges } from "./useSuggestionBadges";
export { MeetingSuggestionMarks, type MeetingSuggestionMarksProps } from "./MeetingSuggestionMarks";
