export const loadFoldersPage = () => import("./FoldersPage");
export const loadTemplatesPage = () => import("./TemplatesPage");
export const loadSharesPage = () => import("./SharesPage");
export const loadDictionaryPage = () => import("./DictionaryPage");
export const loadLegalPage = () => import("./LegalPage");
// The made-to-measure template page, also shown inside the settings page.
export const loadMyTemplates = () => import("./MyTemplates");
export { getSuggestionTaskLabel, payloadRows, statusBadge, suggestionFailure } from "./suggestionRules";
// The suggested actions: the store of each meeting's, the widget, the
// detail dialog and its provider, the applications' labels, the counts.
export { SuggestionsSection, type SuggestionsSectionProps } from "./SuggestionsSection";
export { SuggestionDetailModalProvider, useSuggestionDetailModal, type SuggestionDetailModal } from "./SuggestionDetailModal";
export { useSuggestionsStore } from "./suggestionsStore";
export { useSuggestionAppMeta, type SuggestionAppMeta } from "./suggestionAppMeta";
export { badgeTotal, useSuggestionBadges } from "./useSuggestionBadges";
export { MeetingSuggestionMarks, type MeetingSuggestionMarksProps } from "./MeetingSuggestionMarks";
// The folder forms' colour and icon choices, shared with the organisation folders.
export { FolderLookFields, type FolderLook, type FolderLookClasses } from "./FolderLookFields";
