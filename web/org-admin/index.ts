export const loadOrgAdminPage = () => import("./OrgAdminPage");
