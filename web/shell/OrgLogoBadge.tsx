// An organisation's square badge: its logo (from the backend's or the
// maker's site only), or once the logo is missing, elsewhere or has failed
// to load, the name's first letter on the brand colour.

import { useState } from "react";

import { BADGE_PICTURE, badgeBox } from "../ui/badgeBox";
import { shownBrandColor } from "../ui/brandColor";
import { sharedTexts } from "../ui/texts";
import { formatImageUrl } from "./imageUrls";

export interface OrgLogoBadgeProps {
  logoUrl?: string | null;
  name: string;
  size?: number;
  // Shown only as "#" and six hexadecimal digits; anything else gives
  // `fallbackColor` (the program's, never stored data).
  brandColor?: string | null;
  fallbackColor?: string;
  className?: string;
}

export const badgeLetter = (name: string) => name.trim().charAt(0).toUpperCase() || "?";

export function OrgLogoBadge({ logoUrl, name, size = 36, brandColor, fallbackColor = "#3b82f6", className }: OrgLogoBadgeProps) {
  // A logo that failed once stays replaced by the letter.
  const [failed, setFailed] = useState(false);
  const logo = failed ? null : formatImageUrl(logoUrl);
  return (
    <span
      role="img"
      aria-label={sharedTexts.logoOf(name)}
      className={["org-logo-badge", className].filter(Boolean).join(" ")}
      style={{
        ...badgeBox(size),
        borderRadius: Math.max(6, Math.round(size * 0.2)),
        border: "1px solid var(--border-default)",
        background: logo ? "var(--surface-subtle)" : shownBrandColor(brandColor, fallbackColor),
        color: "var(--text-on-color)",
        fontWeight: 700,
        fontSize: Math.max(11, Math.round(size * 0.42)),
      }}
    >
      {logo ? <img src={logo} alt="" style={BADGE_PICTURE} onError={() => setFailed(true)} /> : badgeLetter(name)}
    </span>
  );
}
