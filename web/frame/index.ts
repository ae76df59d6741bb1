// The signed-in frame around every page (the sidebar, the banners and
// notices, the first visit's tour, the providers) and the offer of a newer
// version, also shown alone by the real window's update check.
export const loadRootLayout = () => import("./RootLayout");
export const loadUpdateBanner = () => import("./UpdateBanner");
