// Opening a user's record from anywhere in the back office, remembering
// where it was opened from.

import { useCallback } from "react";
import { useLocation, useNavigate } from "react-router";

export { getAdminBackPath } from "./sections";

export function useAdminNav(): (userId: string | number) => void {
  const navigate = useNavigate();
  const location = useLocation();
  return useCallback(
    (userId: string | number) => {
      void navigate(`/admin/users/${encodeURIComponent(String(userId))}`, { state: { from: `${location.pathname}${location.search}` } });
    },
    [navigate, location.pathname, location.search],
  );
}
