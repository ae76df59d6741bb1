// The shares page.
export const loadSharesPage = () => import("./SharesPage");
