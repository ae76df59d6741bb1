// The templates page, and the made-to-measure template page also shown inside
// the settings page.
export const loadTemplatesPage = () => import("./TemplatesPage");
export const loadMyTemplates = () => import("./MyTemplates");
