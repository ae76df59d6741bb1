// What the signed-in frame hands every page through the router's outlet.

import { useOutletContext } from "react-router";

// The signed-in user as "/auth/me" describes them.
export interface CurrentUser {
  id: number | string;
  email?: string;
  username?: string;
  name?: string;
  persona?: string | null;
  platform_choice?: string | null;
  [field: string]: unknown;
}

export interface LayoutContext {
  currentUser: CurrentUser | null;
  isUploading: boolean;
  setIsUploading(uploading: boolean): void;
  // At most 599 px wide.
  isMobile: boolean;
  // 600 to 899 px wide.
  isTablet: boolean;
  // At most 899 px wide.
  isSmallScreen: boolean;
  onToggleSidebar(): void;
}

export function useRouteContext(): LayoutContext {
  return useOutletContext<LayoutContext>();
}
