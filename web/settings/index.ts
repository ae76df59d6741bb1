// The settings: the page, the overlay the frame opens it in and the overlay's
// open state, and the legal texts (a section of the page, and their own routes).
export const loadSettingsPage = () => import("./SettingsPage");
export const loadLegalPage = () => import("./LegalPage");
export { default as SettingsOverlay } from "./SettingsOverlay";
export { SettingsModalProvider } from "./SettingsModalProvider";
export { useSettingsModal, type SettingsModal } from "./settingsModal";
