// The profile page.
export const loadProfilePage = () => import("./ProfilePage");
