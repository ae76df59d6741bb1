// What the area's frame reads for one organisation: the dashboard of the
// last 30 days and the breadcrumb together, the look inherited from the
// ancestors when something is missing, and the two unread counters, read
// again at every change of address. Every failure is only logged.

import { useEffect, useState } from "react";

import { supportTicketService } from "../data";
import { orgAdminService, type OrgBreadcrumb, type OrgSummary } from "../data/orgAdminService";
import { pageLogger } from "../shell/pageLogger";
import { inheritedLook, needsInheritance, type OrgLook } from "./orgAdminRules";

export interface OrgFrame {
  ready: boolean;
  org: OrgSummary | null;
  breadcrumb: OrgBreadcrumb | null;
  look: OrgLook;
}

const warn = (what: string, error: unknown) => pageLogger.warn(`[OrgAdminLayout] ${what} failed:`, error);

// Reads once `allowed` turns true; `ready` stays false until the first read ends.
export function useOrgFrame(orgId: string, allowed: boolean): OrgFrame {
  const [frame, setFrame] = useState<OrgFrame>(() => ({ ready: false, org: null, breadcrumb: null, look: inheritedLook({}, orgId) }));

  useEffect(() => {
    if (!allowed) return;
    let current = true;
    void (async () => {
      const [dashboard, breadcrumb] = await Promise.allSettled([orgAdminService.getOrgDashboard(orgId, 30), orgAdminService.getOrgBreadcrumb(orgId)]);
      if (dashboard.status === "rejected") warn("getOrgDashboard", dashboard.reason);
      if (breadcrumb.status === "rejected") warn("getOrgBreadcrumb", breadcrumb.reason);
      const org = dashboard.status === "fulfilled" ? (dashboard.value?.org ?? null) : null;
      const crumbs = breadcrumb.status === "fulfilled" ? (breadcrumb.value ?? null) : null;
      const own = org ?? {};
      if (!current) return;
      setFrame({ ready: true, org, breadcrumb: crumbs, look: inheritedLook(own, orgId) });
      const root = crumbs?.root_org_id;
      if (!root || !needsInheritance(own, orgId, root)) return;
      try {
        const tree = await orgAdminService.getOrgTree(root);
        if (current) setFrame((before) => ({ ...before, look: inheritedLook(own, orgId, tree?.nodes ?? []) }));
      } catch (error) {
        warn("getOrgTree", error);
      }
    })();
    return () => {
      current = false;
    };
  }, [orgId, allowed]);

  return frame;
}

export interface OrgCounters {
  alerts: number;
  support: number;
}

// Both counters, read on entering and again whenever `address` changes.
export function useOrgCounters(orgId: string, address: string, allowed: boolean): OrgCounters {
  const [counters, setCounters] = useState<OrgCounters>({ alerts: 0, support: 0 });

  useEffect(() => {
    if (!allowed) return;
    let current = true;
    orgAdminService.getOrgAlertsUnreadCount(orgId, true).then(
      (alerts) => current && setCounters((before) => ({ ...before, alerts })),
      (error: unknown) => warn("getOrgAlertsUnreadCount", error),
    );
    supportTicketService.getOrgTicketUnreadCount(orgId).then(
      (support) => current && setCounters((before) => ({ ...before, support })),
      (error: unknown) => warn("getOrgTicketUnreadCount", error),
    );
    return () => {
      current = false;
    };
  }, [orgId, address, allowed]);

  return counters;
}
