// The dictionary page.
export const loadDictionaryPage = () => import("./DictionaryPage");
