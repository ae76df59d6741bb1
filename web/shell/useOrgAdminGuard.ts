// The user's organisation-administration rights, read from GET
// "/api/org/admin-scope" (a test gives its own reader) and cached for the
// whole page.

import { createContext, useCallback, useContext, useEffect, useState } from "react";

import { backendApi } from "./backend";
import { pageLogger } from "./pageLogger";

export interface AdminScope {
  is_super_admin: boolean;
  org_ids: string[];
  entry_org_id: string | null;
}

export type AdminScopeReader = () => Promise<AdminScope>;

export const ADMIN_SCOPE_TTL_MS = 60_000;
export const EMPTY_SCOPE: AdminScope = { is_super_admin: false, org_ids: [], entry_org_id: null };

export interface AdminScopeCache {
  cached(): AdminScope | null;
  read(force?: boolean): Promise<AdminScope>;
}

export function createAdminScopeCache(reader: AdminScopeReader, now: () => number = Date.now): AdminScopeCache {
  let scope: AdminScope | null = null;
  let readAt = 0;
  let inFlight: Promise<AdminScope> | null = null;
  const fresh = () => scope !== null && now() - readAt < ADMIN_SCOPE_TTL_MS;
  return {
    cached: () => (fresh() ? scope : null),
    read(force = false) {
      if (!force && fresh() && scope) return Promise.resolve(scope);
      inFlight ??= reader()
        .catch((error: unknown) => {
          pageLogger.warn("[useOrgAdminGuard] getAdminScope failed:", error);
          return EMPTY_SCOPE;
        })
        .then((answer) => {
          scope = answer;
          readAt = now();
          inFlight = null;
          return answer;
        });
      return inFlight;
    },
  };
}

const readAdminScope: AdminScopeReader = () => backendApi.get<AdminScope>("/api/org/admin-scope");
export const AdminScopeContext = createContext<AdminScopeCache>(createAdminScopeCache(readAdminScope));

export interface OrgAdminGuard {
  loading: boolean;
  scope: AdminScope | null;
  hasAnyAdminScope: boolean;
  canAdminOrg(orgId: string): boolean;
  refreshAdminScope(): Promise<void>;
}

export function useOrgAdminGuard(): OrgAdminGuard {
  const cache = useContext(AdminScopeContext);
  const [scope, setScope] = useState<AdminScope | null>(() => cache.cached());
  const [loading, setLoading] = useState(() => cache.cached() === null);

  useEffect(() => {
    let mounted = true;
    cache.read().then(
      (answer) => {
        if (!mounted) return;
        setScope(answer);
        setLoading(false);
      },
      () => undefined,
    );
    return () => {
      mounted = false;
    };
  }, [cache]);

  const refreshAdminScope = useCallback(async () => {
    const answer = await cache.read(true);
    setScope(answer);
    setLoading(false);
  }, [cache]);

  const canAdminOrg = useCallback((orgId: string) => (scope ? scope.is_super_admin || scope.org_ids.includes(orgId) : false), [scope]);

  return { loading, scope, hasAnyAdminScope: (scope?.org_ids.length ?? 0) > 0, canAdminOrg, refreshAdminScope };
}
