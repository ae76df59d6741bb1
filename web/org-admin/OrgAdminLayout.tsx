// The organisation administration's own full-window frame: the access rule,
// the header (back to the application, the badge, the breadcrumb, "Mode
// Admin"), the navigation of the ten pages with their counters, and the page
// the address names.

import { lazy, Suspense, useEffect, useState, type ComponentType, type CSSProperties, type ReactNode } from "react";
import { Link, useLocation, useNavigate } from "react-router";

import { PageErrorBoundary } from "../shell/ErrorScreen";
import { OrgLogoBadge } from "../shell/OrgLogoBadge";
import { useOrgAdminGuard } from "../shell/useOrgAdminGuard";
import { PageLoader } from "../ui/PageLoader";
import { PendingPage } from "../ui/PendingPage";
import OrgAdminDashboard from "./OrgAdminDashboard";
import { ORG_ADMIN_NAV, counterText, isNavActive, navHref, pageOf, type NavCounter } from "./orgAdminRules";
import { useOrgCounters, useOrgFrame, type OrgCounters } from "./useOrgAdminFrame";
import { frameTexts as T } from "./texts";

import "./orgAdmin.css";

type OrgPage = ComponentType<{ orgId: string }>;

// The pages present in this folder ("tree" is OrgTreePage.tsx), each fetched
// the first time it is drawn; a page not written yet shows its title only.
const pageModules = import.meta.glob<{ default: OrgPage }>(["./Org*Page.tsx", "!./OrgAdminPage.tsx"]);
const pageFile = (part: string) => `./Org${part.charAt(0).toUpperCase()}${part.slice(1)}Page.tsx`;
const PAGES = new Map<string, (orgId: string) => ReactNode>(
  ORG_ADMIN_NAV.flatMap(({ part }) => {
    const load = pageModules[pageFile(part)];
    if (!part || !load) return [];
    const Page = lazy(load);
    return [[part, (orgId: string) => <Page orgId={orgId} />] as const];
  }),
);

function AreaPage({ part, orgId }: { part: string; orgId: string }) {
  if (part === "") return <OrgAdminDashboard orgId={orgId} />;
  const page = PAGES.get(part);
  return page ? page(orgId) : <PendingPage title={ORG_ADMIN_NAV.find((item) => item.part === part)?.label ?? T.organisation} />;
}

function Counter({ kind, counters }: { kind: NavCounter | undefined; counters: OrgCounters }) {
  const text = kind ? counterText(counters[kind]) : null;
  return text ? <span className="org-admin-nav__count">{text}</span> : null;
}

export default function OrgAdminLayout({ orgId }: { orgId: string }) {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const guard = useOrgAdminGuard();
  // eslint-disable-next-line @typescript-eslint/unbound-method -- a callback of the hook's, bound to nothing
  const { loading, refreshAdminScope } = guard;
  // The scope is read again on entering an organisation (the guard's copy
  // may be a minute old), and nothing of the organisation is read before it
  // is known: a right lost since sends the user away.
  const [scopeRead, setScopeRead] = useState(false);
  useEffect(() => {
    let current = true;
    void refreshAdminScope().then(() => current && setScopeRead(true));
    return () => {
      current = false;
    };
  }, [refreshAdminScope, orgId]);
  const known = scopeRead && !loading;
  const allowed = known && guard.hasAnyAdminScope && guard.canAdminOrg(orgId);

  useEffect(() => {
    if (known && !allowed) void navigate("/", { replace: true });
  }, [known, allowed, navigate]);

  const frame = useOrgFrame(orgId, allowed);
  const counters = useOrgCounters(orgId, pathname, allowed);

  if (!allowed || !frame.ready) return <PageLoader />;

  const path = frame.breadcrumb?.path ?? [];
  const ancestors = path.filter((step) => step.id !== orgId);
  const name = frame.org?.name || path.find((step) => step.id === orgId)?.name || path.at(-1)?.name || T.organisation;
  const accent = { "--org-admin-accent": frame.look.color } as CSSProperties;

  return (
    <div className="org-admin" style={accent}>
      <header className="org-admin-header">
        <button type="button" className="org-admin-back" onClick={() => void navigate("/")}>
          <span aria-hidden="true">←</span> {T.back}
        </button>
        <OrgLogoBadge logoUrl={frame.look.logoUrl} name={name} size={30} brandColor={frame.look.color} />
        <nav className="org-admin-breadcrumb" aria-label={T.breadcrumb}>
          <ol>
            {ancestors.map((step) => (
              <li key={step.id}>
                <Link to={navHref(step.id, "")}>{step.name}</Link>
                <span aria-hidden="true" className="org-admin-breadcrumb__sep">
                  /
                </span>
              </li>
            ))}
            <li>
              <strong aria-current="page">{name}</strong>
            </li>
          </ol>
        </nav>
        <span className="org-admin-chip">{T.mode}</span>
      </header>
      <div className="org-admin-body">
        <nav className="org-admin-nav" aria-label={T.nav}>
          <ul className="kit-nav-list">
            {ORG_ADMIN_NAV.map((entry) => {
              const active = isNavActive(pathname, orgId, entry.part);
              return (
                <li key={entry.part || "dashboard"}>
                  <Link to={navHref(orgId, entry.part)} className={active ? "org-admin-nav__link is-active" : "org-admin-nav__link"} aria-current={active ? "page" : undefined}>
                    <span>{entry.label}</span>
                    <Counter kind={entry.counter} counters={counters} />
                  </Link>
                </li>
              );
            })}
          </ul>
        </nav>
        <main className="org-admin-content">
          <PageErrorBoundary>
            <Suspense fallback={<PageLoader />}>
              <AreaPage part={pageOf(pathname, orgId)} orgId={orgId} />
            </Suspense>
          </PageErrorBoundary>
        </main>
      </div>
    </div>
  );
}
