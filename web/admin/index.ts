export const loadAdminPage = () => import("./AdminPage");
