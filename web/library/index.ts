export const loadFoldersPage = () => import("./FoldersPage");
export const loadTemplatesPage = () => import("./TemplatesPage");
export const loadSharesPage = () => import("./SharesPage");
export const loadDictionaryPage = () => import("./DictionaryPage");
export const loadLegalPage = () => import("./LegalPage");
// The made-to-measure template page, also shown inside the settings page.
export const loadMyTemplates = () => import("./MyTemplates");
export { getSuggestionTaskLabel, payloadRows, statusBadge, suggestionFailure } from "./suggestionRules";
