// The sidebar: the logo, the navigation with its marks, the back office
// and organisation entries, the settings and the profile. A column on wide
// windows (collapsed or not), a drawer on small ones.

import { useEffect, useRef, useState, type MouseEvent, type ReactNode } from "react";

import { useSettingsModal } from "../settings";
import type { CurrentUser } from "../shell/routeContext";
import { readAdministratorEmails } from "../shell/settings";
import { useOrgAdminGuard } from "../shell/useOrgAdminGuard";
import { badgeTotal } from "../suggestions";
import { uiSounds } from "../ui/soundDesign";
import { VantrelAvatar } from "../ui/VantrelAvatar";
import { countLabel, currentEntry, displayName, isAdministrator, NAV_ENTRIES, type NavEntry } from "./sidebarRules";
import { useShareUnreadBadge } from "./sidebarSources";
import { frameTexts } from "./texts";
import { useSidebarData } from "./useSidebarData";

const texts = frameTexts.sidebar;

export interface AppSidebarProps {
  user: CurrentUser | null;
  // The waiting suggestions of each meeting: their total marks the meetings entry.
  suggestionCounts: Record<string, number>;
  path: string;
  open: boolean;
  setOpen: (open: boolean) => void;
  isSmallScreen: boolean;
  // Every move the sidebar asks for; the frame may refuse it (an upload runs).
  navigate: (route: string) => void;
}

function Icon({ d }: { d: string }) {
  return (
    <svg className="frame-nav__icon" viewBox="0 0 24 24" width="20" height="20" aria-hidden="true" focusable="false">
      <path d={d} fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

const ICONS: Record<string, string> = {
  dashboard: "M12 3a3 3 0 0 1 3 3v6a3 3 0 0 1-6 0V6a3 3 0 0 1 3-3zM5 11a7 7 0 0 0 14 0M12 18v3",
  meetings: "M4 5h16v11H8l-4 4z",
  dossiers: "M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z",
  shares: "M16 8a3 3 0 1 0-2.8-4M8 14a3 3 0 1 0 0 .1M16 20a3 3 0 1 0 0-.1M10.6 13.5l4-2.5M10.6 15.5l4 2.5",
  dictionary: "M5 4h11a3 3 0 0 1 3 3v13H8a3 3 0 0 1-3-3zM5 17a3 3 0 0 1 3-3h11",
  connections: "M9 15l6-6M10 6l1-1a4 4 0 0 1 6 6l-1 1M14 18l-1 1a4 4 0 0 1-6-6l1-1",
  admin: "M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z",
  orgAdmin: "M4 21V8l8-5 8 5v13M9 21v-6h6v6",
  settings: "M12 9a3 3 0 1 0 0 6 3 3 0 0 0 0-6zM19 12l2-1-1-3-2 .3-1.5-1.5.3-2-3-1-1 2h-2l-1-2-3 1 .3 2L5.3 8.3 3.3 8l-1 3 2 1v0l-2 1 1 3 2-.3 1.5 1.5-.3 2 3 1 1-2h2l1 2 3-1-.3-2 1.5-1.5 2 .3 1-3z",
  menu: "M4 6h16M4 12h16M4 18h16",
  close: "M6 6l12 12M18 6L6 18",
};

function Mark({ children, className, title }: { children?: ReactNode; className: string; title: string }) {
  return (
    <span className={className} title={title}>
      {children}
    </span>
  );
}

export default function AppSidebar({ user, suggestionCounts, path, open, setOpen, isSmallScreen, navigate }: AppSidebarProps) {
  const settingsModal = useSettingsModal();
  const guard = useOrgAdminGuard();
  const { profile, picture, expiredConnection } = useSidebarData(user);
  const unread = useShareUnreadBadge();
  const aside = useRef<HTMLElement>(null);
  const collapsed = !isSmallScreen && !open;
  const current = currentEntry(path);
  const suggestionTotal = badgeTotal(suggestionCounts);
  const [administrators, setAdministrators] = useState("");

  useEffect(() => {
    let gone = false;
    void readAdministratorEmails().then((list) => {
      if (!gone) setAdministrators(list);
    });
    return () => {
      gone = true;
    };
  }, []);

  // The wheel never scrolls the sidebar.
  useEffect(() => {
    const element = aside.current;
    if (!element) return undefined;
    const swallow = (event: WheelEvent) => event.preventDefault();
    element.addEventListener("wheel", swallow, { passive: false });
    return () => element.removeEventListener("wheel", swallow);
  }, []);

  const go = (route: string) => {
    if (isSmallScreen) setOpen(false);
    navigate(route);
  };
  const follow = (route: string) => (event: MouseEvent) => {
    event.preventDefault();
    uiSounds.softTab();
    go(route);
  };

  const marksOf = (entry: NavEntry): ReactNode => {
    if (entry.id === "connections") {
      return (
        <>
          {collapsed ? null : <span className="frame-nav__beta">{texts.beta}</span>}
          {expiredConnection ? <Mark className="frame-nav__expired" title={texts.expired} /> : null}
        </>
      );
    }
    if (entry.id === "meetings" && suggestionTotal > 0) {
      return collapsed ? (
        <Mark className="frame-nav__dot" title={texts.suggestions(suggestionTotal)} />
      ) : (
        <Mark className="frame-nav__count" title={texts.suggestions(suggestionTotal)}>
          {countLabel(suggestionTotal)}
        </Mark>
      );
    }
    if (entry.id === "shares" && unread > 0) {
      return (
        <Mark className={collapsed ? "frame-nav__badge" : "frame-nav__count"} title={texts.unread(unread)}>
          {countLabel(unread)}
        </Mark>
      );
    }
    return null;
  };

  const link = (key: string, label: string, route: string, iconKey: string, active: boolean, marks: ReactNode = null, extra: { title?: string; tour?: string } = {}) => (
    <li key={key}>
      <a
        href={route}
        className={["frame-nav__entry", active ? "frame-nav__entry--current" : ""].filter(Boolean).join(" ")}
        aria-current={active ? "page" : undefined}
        aria-label={collapsed ? label : undefined}
        title={extra.title ?? (collapsed ? label : undefined)}
        data-tour={extra.tour}
        onClick={follow(route)}
      >
        <Icon d={ICONS[iconKey] ?? ""} />
        {collapsed ? null : <span className="frame-nav__label">{label}</span>}
        {marks}
      </a>
    </li>
  );

  const orgIds = guard.scope?.org_ids ?? [];
  const orgTarget = guard.hasAnyAdminScope ? (guard.scope?.entry_org_id ?? orgIds[0] ?? null) : null;
  const name = displayName(profile?.full_name, user?.name, user?.username);
  const email = profile?.email || user?.username || "";
  const seed = profile?.email || (profile?.id !== undefined && profile.id !== null ? String(profile.id) : "") || user?.username || "vantrel";

  // The drawer slides shut with the same sound it opened with.
  const closeDrawer = () => {
    uiSounds.softSlide();
    setOpen(false);
  };

  const classes = ["frame-sidebar", collapsed ? "frame-sidebar--collapsed" : "", isSmallScreen ? "frame-sidebar--drawer" : "", isSmallScreen && open ? "frame-sidebar--shown" : ""];

  return (
    <>
      {isSmallScreen && open ? <div className="frame-drawer-backdrop" aria-hidden="true" onClick={closeDrawer} /> : null}
      {isSmallScreen && !open ? (
        <button
          type="button"
          className="frame-menu-button frame-icon-button"
          aria-label={texts.openDrawer}
          onClick={() => {
            uiSounds.softSlide();
            setOpen(true);
          }}
        >
          <Icon d={ICONS.menu ?? ""} />
        </button>
      ) : null}
      <aside ref={aside} className={classes.filter(Boolean).join(" ")} inert={isSmallScreen && !open ? true : undefined}>
        <div className="frame-sidebar__top">
          <button type="button" className="frame-logo" aria-label={texts.home} onClick={() => go("/")}>
            {collapsed ? (
              <img src="/img/icon.png" alt="" width="32" height="32" />
            ) : (
              <>
                <img className="frame-logo__wide frame-logo__wide--light" src="/img/logo_vantrel.png" alt="" height="28" />
                <img className="frame-logo__wide frame-logo__wide--dark" src="/img/logo_vantrelDarkmode.png" alt="" height="28" />
              </>
            )}
          </button>
          {isSmallScreen ? (
            <button type="button" className="frame-icon-button" aria-label={texts.closeDrawer} onClick={closeDrawer}>
              <Icon d={ICONS.close ?? ""} />
            </button>
          ) : null}
        </div>
        <nav className="frame-nav" aria-label={texts.navigation}>
          <ul className="kit-nav-list">
            {NAV_ENTRIES.map((entry) => link(entry.id, entry.label, entry.route, entry.id, current === entry.id && !path.startsWith("/org/"), marksOf(entry), { tour: entry.tourAnchor }))}
            {isAdministrator(user?.email, administrators) ? link("admin", texts.administration, "/admin", "admin", current === "admin") : null}
            {orgTarget !== null ? link("org-admin", texts.orgAdmin, `/org/${orgTarget}/admin`, "orgAdmin", path.startsWith("/org/"), null, { title: texts.orgAdminTitle(orgIds.length) }) : null}
          </ul>
        </nav>
        <div className="frame-sidebar__bottom">
          <button
            type="button"
            className={["frame-nav__entry", settingsModal.isOpen ? "frame-nav__entry--current" : ""].filter(Boolean).join(" ")}
            aria-haspopup="dialog"
            aria-label={collapsed ? texts.settings : undefined}
            onClick={() => {
              uiSounds.softTab();
              settingsModal.open();
            }}
          >
            <Icon d={ICONS.settings ?? ""} />
            {collapsed ? null : <span className="frame-nav__label">{texts.settings}</span>}
          </button>
          <a
            href="/profile"
            className={["frame-profile", current === "profile" ? "frame-nav__entry--current" : ""].filter(Boolean).join(" ")}
            aria-label={collapsed ? `${texts.profile} ${name}` : undefined}
            aria-current={current === "profile" ? "page" : undefined}
            onClick={follow("/profile")}
          >
            <span className="frame-profile__avatar">
              <VantrelAvatar size={32} profilePictureUrl={picture} userId={profile?.id ?? user?.id ?? null} seed={seed} alt="" />
            </span>
            {collapsed ? null : (
              <span className="frame-profile__text">
                <span className="frame-profile__name">{name}</span>
                <span className="frame-profile__email">{email}</span>
              </span>
            )}
          </a>
        </div>
      </aside>
    </>
  );
}
