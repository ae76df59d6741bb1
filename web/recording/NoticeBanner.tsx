// The full-width strip of the frame's notices: a colour set a variant, an
// icon in a round badge or a small dot, the text, an optional action and
// an optional close button.

import type { ButtonHTMLAttributes, ReactNode } from "react";

import "./noticeBanner.css";
import { recordingTexts as texts } from "./texts";

export type NoticeVariant = "info" | "action" | "warning" | "error";

export interface NoticeBannerProps {
  variant?: NoticeVariant;
  icon?: ReactNode;
  dot?: boolean;
  children: ReactNode;
  action?: ReactNode;
  onDismiss?: () => void;
  dismissLabel?: string;
  layout?: "flow" | "overlay";
  role?: "status" | "alert";
}

export function NoticeBanner({ variant = "info", icon, dot = false, children, action, onDismiss, dismissLabel = texts.dismiss, layout = "flow", role = "status" }: NoticeBannerProps) {
  const classes = ["notice-banner", `notice-banner--${variant}`, ...(layout === "overlay" ? ["notice-banner--overlay"] : [])];
  return (
    <div className={classes.join(" ")} role={role} aria-live={role === "alert" ? "assertive" : "polite"}>
      {dot ? (
        <span className="notice-banner__dot" aria-hidden="true" />
      ) : icon ? (
        <span className="notice-banner__badge" aria-hidden="true">
          {icon}
        </span>
      ) : null}
      <div className="notice-banner__text">{children}</div>
      {action}
      {onDismiss ? (
        <button type="button" className="notice-banner__close" aria-label={dismissLabel} onClick={onDismiss}>
          ×
        </button>
      ) : null}
    </div>
  );
}

export function NoticeBannerAction({ className, type = "button", ...rest }: ButtonHTMLAttributes<HTMLButtonElement>) {
  return <button type={type} className={["notice-banner-action", className].filter(Boolean).join(" ")} {...rest} />;
}
