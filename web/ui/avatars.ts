// Generated avatars: the six styles a user may choose from, the palette,
// where the choice is kept (per user, in local storage) and the window event
// that tells every avatar of that user on screen to redraw.

export const AVATAR_VARIANTS = ["marble", "beam", "pixel", "sunset", "ring", "bauhaus"] as const;
export type AvatarVariant = (typeof AVATAR_VARIANTS)[number];
export const DEFAULT_AVATAR_VARIANT: AvatarVariant = "marble";
export const AVATAR_COLORS: readonly string[] = ["#3b82f6", "#8b5cf6", "#10b981", "#f59e0b", "#ec4899"];
export const AVATAR_VARIANT_EVENT = "vantrel-avatar-variant-changed";

export interface AvatarVariantChange {
  userId: string;
  variant: AvatarVariant;
}

export const isAvatarVariant = (value: unknown): value is AvatarVariant => typeof value === "string" && (AVATAR_VARIANTS as readonly string[]).includes(value);

const keyOf = (userId: string): string => `vantrel_avatar_variant_${userId}`;

// The user's stored style, or null when none of the six is stored.
export function storedAvatarVariant(userId: string | number | null | undefined): AvatarVariant | null {
  if (userId === null || userId === undefined || userId === "") return null;
  try {
    const stored = localStorage.getItem(keyOf(String(userId)));
    return isAvatarVariant(stored) ? stored : null;
  } catch {
    return null;
  }
}

// The style to draw: the one asked for when it is one of the six, else the
// user's stored one, else the default.
export function resolveAvatarVariant(asked: unknown, userId: string | number | null | undefined): AvatarVariant {
  if (isAvatarVariant(asked)) return asked;
  return storedAvatarVariant(userId) ?? DEFAULT_AVATAR_VARIANT;
}

// The seed of a generated avatar: the first non-empty of the given values.
export function avatarSeed(fallback: string, ...candidates: (string | number | null | undefined)[]): string {
  for (const candidate of candidates) {
    if (candidate !== null && candidate !== undefined && String(candidate).trim() !== "") return String(candidate);
  }
  return fallback;
}

// Keeps the user's style and tells every avatar of that user to redraw. A
// value outside the six is neither stored nor announced.
export function setAvatarVariant(userId: string | number, variant: unknown): void {
  if (!isAvatarVariant(variant) || userId === "") return;
  const id = String(userId);
  try {
    localStorage.setItem(keyOf(id), variant);
  } catch {
    // shown for this page only
  }
  window.dispatchEvent(new CustomEvent<AvatarVariantChange>(AVATAR_VARIANT_EVENT, { detail: { userId: id, variant } }));
}
