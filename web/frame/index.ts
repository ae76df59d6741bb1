export const loadRootLayout = () => import("./RootLayout");
export const loadConnectionsPage = () => import("./ConnectionsPage");
export const loadProfilePage = () => import("./ProfilePage");
export const loadSettingsPage = () => import("./SettingsPage");
export const loadUpdateBanner = () => import("./UpdateBanner");
export { keepFocusInside } from "../ui/focusTrap";
