export const loadFoldersPage = () => import("./FoldersPage");
export const loadTemplatesPage = () => import("./TemplatesPage");
export const loadSharesPage = () => import("./SharesPage");
export const loadDictionaryPage = () => import("./DictionaryPage");
export const loadLegalPage = () => import("./LegalPage");
