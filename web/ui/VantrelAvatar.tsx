// A user's picture, or a generated abstract avatar when there is none, and
// the picker of the avatar's style.

import Avatar from "boring-avatars";
import { useEffect, useState } from "react";

import { AVATAR_COLORS, AVATAR_VARIANT_EVENT, AVATAR_VARIANTS, avatarSeed, resolveAvatarVariant, setAvatarVariant, type AvatarVariant, type AvatarVariantChange } from "./avatars";
import "./kit.css";
import { uiTexts } from "./texts";

// The style to draw for a user, redrawn when a style is chosen for them.
function useAvatarVariant(asked: unknown, userId: string | number | null | undefined): AvatarVariant {
  const [, redraw] = useState(0);
  useEffect(() => {
    if (userId === null || userId === undefined || userId === "") return undefined;
    const own = String(userId);
    const changed = (event: Event) => {
      if ((event as CustomEvent<AvatarVariantChange>).detail?.userId === own) redraw((n) => n + 1);
    };
    window.addEventListener(AVATAR_VARIANT_EVENT, changed);
    return () => window.removeEventListener(AVATAR_VARIANT_EVENT, changed);
  }, [userId]);
  return resolveAvatarVariant(asked, userId);
}

export interface VantrelAvatarProps {
  name?: string | null;
  size?: number;
  profilePictureUrl?: string | null;
  variant?: string | null;
  userId?: string | number | null;
  colors?: readonly string[];
  alt?: string;
  // Take the parent's size instead of `size`.
  fill?: boolean;
  // Draw from this instead of the user id or the name (the style still
  // follows the user id).
  seed?: string;
}

export function VantrelAvatar({ name, size = 40, profilePictureUrl, variant, userId, colors = AVATAR_COLORS, alt, fill = false, seed }: VantrelAvatarProps) {
  const style = useAvatarVariant(variant, userId);
  const [failed, setFailed] = useState<string | null>(null);
  const dimension = fill ? "100%" : `${size}px`;
  const box = { width: dimension, height: dimension };
  const label = alt ?? name ?? undefined;
  const picture = profilePictureUrl?.trim() ? profilePictureUrl : null;
  if (picture) {
    return (
      <span className="avatar" style={box}>
        {failed === picture ? null : <img src={picture} alt={label ?? ""} className="avatar-picture" onError={() => setFailed(picture)} />}
      </span>
    );
  }
  const drawnFrom = seed ?? avatarSeed("vantrel-user", userId, name);
  return (
    <span className="avatar" style={box} role={label ? "img" : undefined} aria-label={label} data-avatar-style={style}>
      <Avatar name={drawnFrom} variant={style} colors={[...colors]} size="100%" square aria-hidden="true" focusable="false" />
    </span>
  );
}

export interface AvatarVariantPickerProps {
  userId: string | number;
  name?: string | null;
  previewSize?: number;
  onSelect?: (variant: AvatarVariant) => void;
}

export function AvatarVariantPicker({ userId, name, previewSize = 36, onSelect }: AvatarVariantPickerProps) {
  const current = useAvatarVariant(undefined, userId);
  const seed = avatarSeed("vantrel-user", userId, name);
  return (
    <div className="avatar-picker" role="radiogroup" aria-label={uiTexts.avatarStyles}>
      {AVATAR_VARIANTS.map((style) => (
        <button
          key={style}
          type="button"
          role="radio"
          aria-checked={style === current}
          aria-label={uiTexts.avatarStyle(style)}
          className={style === current ? "avatar-choice avatar-choice-current" : "avatar-choice"}
          onClick={() => {
            setAvatarVariant(userId, style);
            onSelect?.(style);
          }}
        >
          <span className="avatar" style={{ width: `${previewSize}px`, height: `${previewSize}px` }}>
            <Avatar name={seed} variant={style} colors={[...AVATAR_COLORS]} size="100%" square aria-hidden="true" focusable="false" />
          </span>
        </button>
      ))}
    </div>
  );
}
