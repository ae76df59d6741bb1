// The colour scheme (light, dark or the system's) and the colour themes,
// one chosen per variant. The root element carries "dark" for the dark
// scheme and "theme-{id}" for the theme; the style sheet does the rest.

import { useSyncExternalStore } from "react";

export type SchemeChoice = "light" | "dark" | "system";
export type Variant = "light" | "dark";

export interface Theme {
  label: string;
  description: string;
  preview: string;
  previewText: string;
  variant: Variant;
  family: string;
}

export const THEMES = {
  "dark-neutral": { label: "Défaut sombre", description: "Sombre neutre, sans coloration — le défaut", preview: "#09090b", previewText: "#fafafa", variant: "dark", family: "neutral" },
  "light-neutral": { label: "Défaut clair", description: "Blanc neutre, sans coloration — le défaut", preview: "#ffffff", previewText: "#171717", variant: "light", family: "neutral" },
  "dark-warm": { label: "Chaud (stone)", description: "Atmosphère accueillante, productivité longue", preview: "#1c1917", previewText: "#fafaf9", variant: "dark", family: "warm" },
  "dark-blue": { label: "Bleu nuit (slate)", description: "Tech premium, fintech", preview: "#0f172a", previewText: "#f1f5f9", variant: "dark", family: "blue" },
  "dark-marron": { label: "Marron (cocoa)", description: "Chocolat cosy, café premium", preview: "#1a120b", previewText: "#faf5ed", variant: "dark", family: "marron" },
  "dark-forest": { label: "Vert forêt (sage)", description: "Nature, calme, focus longue durée", preview: "#0a1612", previewText: "#e8f5e9", variant: "dark", family: "forest" },
  "dark-bordeaux": { label: "Bordeaux (rose poudré)", description: "Créatif fashion, vin profond, accent rose", preview: "#1a0a10", previewText: "#f8e8ec", variant: "dark", family: "bordeaux" },
  "light-warm": { label: "Chaud clair (ivoire)", description: "Pastel chaud, journée d'écriture longue", preview: "#fdfcfb", previewText: "#1c1917", variant: "light", family: "warm" },
  "light-blue": { label: "Bleu clair (slate pastel)", description: "Tech jour, Linear/Vercel light", preview: "#f8fafc", previewText: "#0f172a", variant: "light", family: "blue" },
  "light-marron": { label: "Crème (cocoa pastel)", description: "Mocha latte, café latte, chaleur du jour", preview: "#fbf6f0", previewText: "#28190f", variant: "light", family: "marron" },
  "light-forest": { label: "Vert menthe (sage pastel)", description: "Nature claire, mint, brume verte", preview: "#f4f9f5", previewText: "#0a1612", variant: "light", family: "forest" },
  "light-bordeaux": { label: "Rose poudré (bordeaux pastel)", description: "Pétale clair, créatif fashion jour", preview: "#fdf6f8", previewText: "#2a1421", variant: "light", family: "bordeaux" },
} as const satisfies Record<string, Theme>;

export type ThemeId = keyof typeof THEMES;
export const THEME_IDS = Object.keys(THEMES) as ThemeId[];

export const SCHEME_KEY = "vantrel-color-scheme";
export const OLD_THEME_KEY = "vantrel-theme";
export const THEME_KEYS: Record<Variant, string> = { dark: "vantrel-theme-dark", light: "vantrel-theme-light" };
const DEFAULT_THEME: Record<Variant, ThemeId> = { dark: "dark-neutral", light: "light-neutral" };
const DARK_QUERY = "(prefers-color-scheme: dark)";

export const isThemeId = (value: unknown): value is ThemeId => typeof value === "string" && Object.hasOwn(THEMES, value);

function read(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}
function write(key: string, value: string | null): void {
  try {
    if (value === null) localStorage.removeItem(key);
    else localStorage.setItem(key, value);
  } catch {
    // Without storage the choice lasts until the page reloads.
  }
}

export function getTheme(variant: Variant): ThemeId {
  const stored = read(THEME_KEYS[variant]);
  if (isThemeId(stored)) return stored;
  const old = read(OLD_THEME_KEY);
  if (isThemeId(old) && THEMES[old].variant === variant) {
    write(THEME_KEYS[variant], old);
    write(OLD_THEME_KEY, null);
    return old;
  }
  return DEFAULT_THEME[variant];
}

export function getThemesByVariant(variant: Variant): [ThemeId, Theme][] {
  return THEME_IDS.filter((id) => THEMES[id].variant === variant).map((id) => [id, THEMES[id]]);
}

function applyTheme(id: ThemeId): void {
  const root = document.documentElement;
  for (const name of [...root.classList]) if (name.startsWith("theme-")) root.classList.remove(name);
  root.classList.add(`theme-${id}`);
}

const shownVariant = (): Variant => (document.documentElement.classList.contains("dark") ? "dark" : "light");

export function setTheme(id: string, variant?: Variant): void {
  if (!isThemeId(id)) return;
  const own = THEMES[id].variant;
  write(THEME_KEYS[own], id);
  if (own === (variant ?? shownVariant())) applyTheme(id);
}

export function syncThemeWithScheme(variant: Variant): void {
  applyTheme(getTheme(variant));
}

// ---- the scheme

const listeners = new Set<() => void>();
let systemWatched = false;

function systemScheme(): Variant {
  return typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches ? "dark" : "light";
}

export function storedScheme(): SchemeChoice {
  const value = read(SCHEME_KEY);
  return value === "light" || value === "dark" ? value : "system";
}

export function effectiveScheme(choice: SchemeChoice = storedScheme()): Variant {
  return choice === "system" ? systemScheme() : choice;
}

let applied: Variant | null = null;
function applyScheme(): void {
  const effective = effectiveScheme();
  if (effective === applied) return;
  applied = effective;
  const root = document.documentElement;
  root.classList.toggle("dark", effective === "dark");
  root.style.colorScheme = effective;
  syncThemeWithScheme(effective);
}

function notify(): void {
  applyScheme();
  for (const listener of listeners) listener();
}

function watchSystem(): void {
  if (systemWatched || typeof window.matchMedia !== "function") return;
  systemWatched = true;
  window.matchMedia(DARK_QUERY).addEventListener("change", notify);
}

export function setScheme(choice: SchemeChoice): void {
  write(SCHEME_KEY, choice);
  notify();
}

// At start: the stored scheme and its theme on the root.
export function initTheme(): void {
  applied = null;
  applyScheme();
  watchSystem();
}

const subscribe = (listener: () => void) => {
  watchSystem();
  listeners.add(listener);
  return () => listeners.delete(listener);
};
const snapshot = () => `${storedScheme()}|${effectiveScheme()}`;

export function useColorScheme(): { scheme: SchemeChoice; effective: Variant; setScheme: (choice: SchemeChoice) => void } {
  const [scheme, effective] = useSyncExternalStore(subscribe, snapshot).split("|") as [SchemeChoice, Variant];
  return { scheme, effective, setScheme };
}
