// A member's round avatar: the photo when there is one, else a person glyph
// on a colour chosen by the member's identity (the same member, the same
// colour, everywhere).

import { useState } from "react";

import { BADGE_PICTURE, badgeBox } from "../ui/badgeBox";
import { PersonIcon } from "../ui/icons";
import { formatImageUrl } from "./imageUrls";

export const AVATAR_PALETTE = ["#3b82f6", "#8b5cf6", "#f59e0b", "#ec4899", "#06b6d4", "#6366f1", "#f97316", "#a855f7"] as const;

// A 32-bit string hash (h × 31 + code), its absolute value picking the colour.
export function avatarColour(userId?: string | null, email?: string | null, fullName?: string | null): string {
  const seed = userId || email || fullName || "unknown";
  let hash = 0;
  for (let i = 0; i < seed.length; i++) hash = (Math.imul(hash, 31) + seed.charCodeAt(i)) | 0;
  return AVATAR_PALETTE[Math.abs(hash) % AVATAR_PALETTE.length] ?? AVATAR_PALETTE[0];
}

export interface MemberAvatarProps {
  userId?: string | null;
  email?: string | null;
  fullName?: string | null;
  photoUrl?: string | null;
  size?: number;
}

export function MemberAvatar({ userId, email, fullName, photoUrl, size = 32 }: MemberAvatarProps) {
  const [failed, setFailed] = useState(false);
  const photo = failed ? null : formatImageUrl(photoUrl);
  return (
    <span
      className="member-avatar"
      style={{
        ...badgeBox(size),
        borderRadius: "50%",
        background: avatarColour(userId, email, fullName),
        color: "var(--text-on-color)",
        border: "1px solid var(--border-subtle)",
      }}
    >
      {photo ? <img src={photo} alt="" width={size} height={size} style={BADGE_PICTURE} onError={() => setFailed(true)} /> : <PersonIcon size={Math.round(size * 0.65)} />}
    </span>
  );
}
