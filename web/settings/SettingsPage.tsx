// The user's settings in one place: profile questions, templates, the two
// desktop sections, the look of the page, the sounds, the legal texts, the
// password and signing out. Shown as the route "/settings" and inside the
// settings overlay.

import { lazy, Suspense, useEffect, useState, type SyntheticEvent, type ReactNode } from "react";
import { useLocation, useNavigate } from "react-router";

import { idbStorageSize, profileService, type UserProfile } from "../data";
import { invoke } from "../platform/bridge";
import type { DesktopPreferences } from "../platform/commands";
import { getQueueStorageSummary, isDesktopShell } from "../recording";
import { useNotification } from "../shell/NotificationProvider";
import { pageLogger } from "../shell/pageLogger";
import { logoutUser } from "../shell/signOut";
import { loadMyTemplates } from "../templates";
import { Dialog } from "../ui/Dialog";
import { getTheme, getThemesByVariant, isThemeId, setTheme, useColorScheme, type SchemeChoice, type ThemeId } from "../ui/colorScheme";
import { isSoundDesignEnabled, setSoundDesignEnabled, uiSounds } from "../ui/soundDesign";
import { DesktopApplicationSection, DesktopShortcutSection, type AudioDevice, type DesktopState } from "./DesktopSettings";
import type { QueueSummary } from "./desktopPreferences";
import "./settings.css";
import { settingsTexts as texts, type LegalPageId } from "./texts";

const LegalPage = lazy(() => import("./LegalPage"));
const MyTemplates = lazy(() => loadMyTemplates().then((module) => ({ default: module.MyTemplates })));

export type SectionId = "profile" | "templates" | "desktop" | "shortcut" | "appearance" | "sound" | "legal" | "security";
const SECTIONS: SectionId[] = ["profile", "templates", "desktop", "shortcut", "appearance", "sound", "legal", "security"];
const DESKTOP_ONLY = new Set<SectionId>(["desktop", "shortcut"]);
const FROM_ADDRESS = new Set<string>(["desktop", "sound", "legal", "security"]);

// The section the address asks for ("settings-" may lead), else the profile.
export function firstSection(search: string): SectionId {
  const asked = (new URLSearchParams(search).get("section") ?? "").replace(/^settings-/, "");
  return FROM_ADDRESS.has(asked) ? (asked as SectionId) : "profile";
}

type PasswordCheck = "empty" | "short" | "differ" | null;
export function passwordRefusal(current: string, next: string, confirm: string): PasswordCheck {
  if (!current || !next || !confirm) return "empty";
  if (next.length < 8) return "short";
  if (next !== confirm) return "differ";
  return null;
}

const errorDetail = (error: unknown): string => {
  if (typeof error === "object" && error !== null && typeof (error as { detail?: unknown }).detail === "string") return (error as { detail: string }).detail;
  if (error instanceof Error && error.message) return error.message;
  return "";
};

type ProfileField = "persona" | "platform_choice" | "status" | "activity_sector";
const FIELDS: ProfileField[] = ["persona", "platform_choice", "status", "activity_sector"];

function ProfileSection() {
  const [profile, setProfile] = useState<UserProfile | null>(null);
  const [failed, setFailed] = useState(false);
  const [saving, setSaving] = useState<ProfileField | null>(null);
  const [error, setError] = useState("");

  useEffect(() => {
    let current = true;
    profileService.getUserProfile().then(
      (read) => {
        if (current) setProfile(read);
      },
      (reason: unknown) => {
        pageLogger.error(texts.profile.loadFailedLog, reason);
        if (current) setFailed(true);
      },
    );
    return () => {
      current = false;
    };
  }, []);

  const choose = async (field: ProfileField, id: string) => {
    if (!profile) return;
    const held = (profile as unknown as Record<string, unknown>)[field];
    if ((field === "persona" || field === "platform_choice") && held === id) return;
    setSaving(field);
    setError("");
    try {
      let next: UserProfile;
      if (field === "persona") next = await profileService.setUserPersona(id as never);
      else if (field === "platform_choice") next = await profileService.setUserPlatformChoice(id as never);
      else next = await profileService.updateProfileChoice(field, id);
      setProfile({ ...profile, ...next, [field]: id });
    } catch (reason) {
      const [line, log] =
        field === "persona"
          ? [texts.profile.personaFailed, texts.profile.personaFailedLog]
          : field === "platform_choice"
            ? [texts.profile.platformFailed, texts.profile.platformFailedLog]
            : [texts.profile.fieldFailed(field), texts.profile.fieldFailedLog(field)];
      pageLogger.error(log, reason);
      setError(line);
    }
    setSaving(null);
  };

  if (failed) return <p className="settings-error">{texts.profile.loadFailed}</p>;
  if (!profile) return <div className="kit-spinner kit-spinner--large kit-spinner--grey settings-spinner" role="progressbar" aria-label={texts.profile.title} />;
  const values = profile as unknown as Record<string, unknown>;
  return (
    <div className="settings-profile">
      <div className="settings-card">
        <p className="settings-row__title">{texts.profile.title}</p>
        <p className="settings-row__text">{typeof values.email === "string" ? values.email : ""}</p>
      </div>
      {FIELDS.map((field) => {
        const group = texts.profile.groups[field];
        return (
          <fieldset key={field} className="settings-choices" aria-busy={saving === field}>
            <legend>{group.title}</legend>
            {group.choices.map(([id, label, hint]) => (
              <button
                key={id}
                type="button"
                className={values[field] === id ? "settings-choice settings-choice--on" : "settings-choice"}
                aria-pressed={values[field] === id}
                disabled={saving !== null}
                onClick={() => void choose(field, id)}
              >
                <span className="settings-choice__label">{label}</span>
                {hint ? <span className="settings-choice__hint">{hint}</span> : null}
                {field === "platform_choice" && id === "desktop" ? <span className="settings-badge">{texts.profile.recommended}</span> : null}
              </button>
            ))}
          </fieldset>
        );
      })}
      {error ? <p className="settings-error">{error}</p> : null}
      <p className="settings-row__text">{texts.profile.footer}</p>
    </div>
  );
}

const SCHEMES: SchemeChoice[] = ["light", "dark", "system"];

function AppearanceSection() {
  const { scheme, effective, setScheme } = useColorScheme();
  const dark = effective === "dark";
  const [current, setCurrent] = useState<ThemeId>(() => getTheme(effective));
  const [seen, setSeen] = useState(effective);
  if (seen !== effective) {
    setSeen(effective);
    setCurrent(getTheme(effective));
  }
  useEffect(() => {
    const root = document.documentElement;
    const watch = new MutationObserver(() => {
      const name = [...root.classList].find((entry) => entry.startsWith("theme-"))?.slice(6);
      if (isThemeId(name)) setCurrent(name);
    });
    watch.observe(root, { attributes: true, attributeFilter: ["class"] });
    return () => watch.disconnect();
  }, []);
  const t = texts.appearance;
  return (
    <div className="settings-appearance">
      <p className="settings-row__title">{t.mode}</p>
      <p className="settings-row__text">{scheme === "system" ? t.follows(dark) : t.forced(dark)}</p>
      <div role="radiogroup" aria-label={t.modeGroup} className="settings-inline">
        {SCHEMES.map((choice) => (
          <button
            key={choice}
            type="button"
            role="radio"
            aria-checked={scheme === choice}
            aria-label={t.modeLabel(t.modes[choice])}
            className={scheme === choice ? "settings-button settings-button--primary" : "settings-button"}
            onClick={() => setScheme(choice)}
          >
            {t.modes[choice]}
          </button>
        ))}
      </div>
      {scheme === "system" ? <p className="settings-row__text">{t.systemNote}</p> : null}
      <p className="settings-row__title">{t.ambiance}</p>
      <p className="settings-row__text">{t.ambianceText(dark)}</p>
      <div className="settings-themes">
        {getThemesByVariant(effective).map(([id, theme]) => (
          <button
            key={id}
            type="button"
            className={id === current ? "settings-theme settings-theme--on" : "settings-theme"}
            aria-label={t.activate(theme.label)}
            aria-pressed={id === current}
            data-theme-id={id}
            onClick={() => {
              setTheme(id, effective);
              setCurrent(id);
            }}
          >
            <span className="settings-theme__preview" style={{ background: theme.preview }} aria-hidden="true">
              <span className="settings-theme__bar" style={{ background: theme.previewText }} />
              <span className="settings-theme__bar settings-theme__bar--short" style={{ background: theme.previewText }} />
              <span className="settings-theme__square" />
            </span>
            <span className="settings-theme__label">
              {theme.label}
              {id === current ? " ✓" : ""}
            </span>
            <span className="settings-theme__text">{theme.description}</span>
          </button>
        ))}
      </div>
      <p className="settings-row__text">{t.footer}</p>
    </div>
  );
}

function SoundSection() {
  const [enabled, setEnabled] = useState(isSoundDesignEnabled);
  return (
    <div className="settings-row">
      <div className="settings-row__words">
        <p className="settings-row__title">{texts.sound.title}</p>
        <p className="settings-row__text">{texts.sound.text}</p>
      </div>
      <button
        type="button"
        role="switch"
        aria-checked={enabled}
        aria-label={texts.sound.title}
        className={enabled ? "settings-switch settings-switch--on" : "settings-switch"}
        onClick={() => {
          setSoundDesignEnabled(!enabled);
          setEnabled(!enabled);
        }}
      >
        <span className="settings-switch__knob" aria-hidden="true" />
      </button>
    </div>
  );
}

function LegalSection({ page, open }: { page: LegalPageId | null; open: (page: LegalPageId | null) => void }) {
  if (page) {
    return (
      <Suspense fallback={null}>
        <LegalPage page={page} onBack={() => open(null)} />
      </Suspense>
    );
  }
  return (
    <div>
      <p className="settings-row__title">{texts.legal.title}</p>
      <p className="settings-row__text">{texts.legal.text}</p>
      <div className="settings-legal">
        {texts.legal.cards.map(([id, title, subtitle]) => (
          <button
            key={id}
            type="button"
            className="settings-card settings-card--button"
            onClick={() => {
              uiSounds.tab();
              open(id);
            }}
          >
            <span className="settings-row__title">{title}</span>
            <span className="settings-row__text">{subtitle}</span>
          </button>
        ))}
      </div>
    </div>
  );
}

function PasswordSection() {
  const popups = useNotification();
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const [sending, setSending] = useState(false);
  const t = texts.password;
  const submit = async (event: SyntheticEvent) => {
    event.preventDefault();
    const refusal = passwordRefusal(current, next, confirm);
    if (refusal) {
      popups.showErrorPopup(t.error, t[refusal]);
      return;
    }
    uiSounds.click();
    setSending(true);
    try {
      await profileService.changePassword(current, next);
      uiSounds.success();
      popups.showSuccessPopup(t.success, t.changed);
      setCurrent("");
      setNext("");
      setConfirm("");
    } catch (error) {
      popups.showErrorPopup(t.error, errorDetail(error) || t.failed);
    }
    setSending(false);
  };
  const field = (id: string, label: string, value: string, set: (value: string) => void, autoComplete: string, hint?: string) => (
    <label className="settings-field" htmlFor={id}>
      <span>{label}</span>
      <input id={id} type="password" value={value} autoComplete={autoComplete} minLength={autoComplete === "new-password" && hint ? 8 : undefined} onChange={(event) => set(event.target.value)} />
      {hint ? <span className="settings-row__text">{hint}</span> : null}
    </label>
  );
  return (
    <form className="settings-password" onSubmit={(event) => void submit(event)} noValidate>
      <p className="settings-row__title">{t.title}</p>
      <p className="settings-row__text">{t.text}</p>
      {field("settings-password-current", t.current, current, setCurrent, "current-password")}
      {field("settings-password-new", t.next, next, setNext, "new-password", t.hint)}
      {field("settings-password-confirm", t.confirm, confirm, setConfirm, "new-password")}
      <button type="submit" className="settings-button settings-button--primary" disabled={sending}>
        {sending ? t.sending : t.submit}
      </button>
    </form>
  );
}

function SignOutDialog({ onCancel, onConfirm }: { onCancel: () => void; onConfirm: () => void }) {
  const t = texts.signOutDialog;
  return (
    <Dialog role="alertdialog" onClose={onCancel} closeOnBackdrop={false} labelledBy="settings-signout-title" describedBy="settings-signout-text" className="settings-dialog__box">
      <p id="settings-signout-title" className="settings-row__title">
        {t.title}
      </p>
      <p id="settings-signout-text" className="settings-row__text">
        {t.text}
      </p>
      <div className="settings-inline">
        <button type="button" className="settings-button" autoFocus onClick={onCancel}>
          {t.cancel}
        </button>
        <button type="button" className="settings-button settings-button--danger" onClick={onConfirm}>
          {t.confirm}
        </button>
      </div>
    </Dialog>
  );
}

// What the desktop sections read at mount; the preferences stay null when
// the read fails, and the two sections stay empty.
function useDesktopState(): DesktopState | null {
  const [preferences, setPreferences] = useState<DesktopPreferences | null>(null);
  const [devices, setDevices] = useState<AudioDevice[]>([]);
  const [autostart, setAutostart] = useState<boolean | null>(null);
  const [queueSummary, setQueueSummary] = useState<QueueSummary | null>(null);
  const [cacheSize, setCacheSize] = useState<number | null>(null);

  useEffect(() => {
    let current = true;
    const keep =
      <T,>(set: (value: T) => void) =>
      (value: T) => {
        if (current) set(value);
      };
    void idbStorageSize().then(keep(setCacheSize), () => undefined);
    if (isDesktopShell()) {
      invoke("get_desktop_preferences").then(keep(setPreferences), () => undefined);
      invoke("list_audio_devices").then(
        (reply) => keep(setDevices)(Array.isArray(reply) ? (reply as AudioDevice[]) : []),
        () => undefined,
      );
      invoke("get_autostart_enabled").then(
        (reply) => keep(setAutostart)(reply === true),
        () => undefined,
      );
      getQueueStorageSummary().then(
        (reply) => keep(setQueueSummary)(reply),
        () => undefined,
      );
    }
    return () => {
      current = false;
    };
  }, []);

  if (!preferences) return null;
  return {
    preferences,
    setPreferences: (next) => setPreferences((held) => (held === null ? held : typeof next === "function" ? next(held) : next)),
    devices,
    autostart,
    setAutostart,
    queueSummary,
    cacheSize,
    setCacheSize,
  };
}

const ICON_PATHS: Record<SectionId, string> = {
  profile: "M12 12a4 4 0 1 0 0-8 4 4 0 0 0 0 8zM4 21a8 8 0 0 1 16 0",
  templates: "M5 4h14v16H5zM9 8h6M9 12h6M9 16h3",
  desktop: "M3 5h18v11H3zM8 20h8M12 16v4",
  shortcut: "M3 7h18v10H3zM7 11h.01M11 11h.01M15 11h.01M8 14h8",
  appearance: "M12 3a9 9 0 1 0 0 18c1 0 1.5-.8 1.5-1.5 0-1.2-1-1.5-1-2.5s.8-1.5 2-1.5H17a4 4 0 0 0 4-4c0-4.4-4-8.5-9-8.5z",
  sound: "M4 9h4l5-4v14l-5-4H4zM16 9a4 4 0 0 1 0 6",
  legal: "M7 3h8l4 4v14H7zM15 3v4h4",
  security: "M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z",
};

function Icon({ id }: { id: SectionId }): ReactNode {
  return (
    <svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" focusable="false">
      <path d={ICON_PATHS[id]} />
    </svg>
  );
}

export default function SettingsPage() {
  const location = useLocation();
  const navigate = useNavigate();
  const [section, setSection] = useState<SectionId>(() => firstSection(location.search));
  const [legalPage, setLegalPage] = useState<LegalPageId | null>(null);
  const [signingOut, setSigningOut] = useState(false);
  const desktop = useDesktopState();
  const inShell = isDesktopShell();
  const shown = SECTIONS.filter((id) => inShell || !DESKTOP_ONLY.has(id));
  const active = shown.includes(section) ? section : "profile";

  const signOut = async () => {
    setSigningOut(false);
    await logoutUser();
    try {
      sessionStorage.removeItem("vantrel_app_session");
    } catch {
      // nothing to remove
    }
    void navigate("/auth", { replace: true });
  };

  let body: ReactNode;
  switch (active) {
    case "profile":
      body = <ProfileSection />;
      break;
    case "templates":
      body = (
        <Suspense fallback={null}>
          <MyTemplates />
        </Suspense>
      );
      break;
    case "desktop":
      body = desktop ? <DesktopApplicationSection state={desktop} /> : null;
      break;
    case "shortcut":
      body = desktop ? <DesktopShortcutSection state={desktop} /> : null;
      break;
    case "appearance":
      body = <AppearanceSection />;
      break;
    case "sound":
      body = <SoundSection />;
      break;
    case "legal":
      body = <LegalSection page={legalPage} open={setLegalPage} />;
      break;
    case "security":
      body = <PasswordSection />;
      break;
  }

  return (
    <div className="settings-page">
      <nav className="settings-nav" aria-label={texts.navigation}>
        <h1 className="settings-nav__title">{texts.title}</h1>
        <ul>
          {shown.map((id) => (
            <li key={id}>
              <button
                type="button"
                className={id === active ? "settings-nav__item settings-nav__item--on" : "settings-nav__item"}
                aria-current={id === active ? "page" : undefined}
                onClick={() => {
                  setSection(id);
                  setLegalPage(null);
                }}
              >
                <Icon id={id} />
                {texts.sections[id]}
              </button>
            </li>
          ))}
        </ul>
        <button type="button" className="settings-nav__signout" onClick={() => setSigningOut(true)}>
          {texts.signOut}
        </button>
      </nav>
      <section className="settings-body" aria-label={texts.sections[active]} data-section={active}>
        {active !== "templates" ? <h2 className="settings-body__title">{texts.sections[active]}</h2> : null}
        {body}
      </section>
      {signingOut ? <SignOutDialog onCancel={() => setSigningOut(false)} onConfirm={() => void signOut()} /> : null}
    </div>
  );
}
