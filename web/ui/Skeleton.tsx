// Loading skeletons: grey blocks pulsing every 1.5 s between full and 40 %
// opacity, in the shape of what they stand for.

import type { CSSProperties, ReactNode } from "react";

import "./kit.css";
import { uiTexts } from "./texts";

export type SkeletonShape = "text" | "circular" | "rounded" | "rectangular";

export interface SkeletonProps {
  shape?: SkeletonShape;
  width?: number | string;
  height?: number | string;
  className?: string;
}

const length = (value: number | string | undefined): string | undefined => (typeof value === "number" ? `${value}px` : value);

export function Skeleton({ shape = "text", width, height, className }: SkeletonProps) {
  const style: CSSProperties = { width: length(width), height: length(height) };
  return <span className={`skeleton skeleton-${shape}${className ? ` ${className}` : ""}`} style={style} aria-hidden="true" />;
}

// A busy region, named for assistive technology.
function Busy({ children, className }: { children: ReactNode; className: string }) {
  return (
    <div className={className} role="status" aria-busy="true" aria-label={uiTexts.loading}>
      {children}
    </div>
  );
}

export function MeetingListSkeleton({ count = 3 }: { count?: number }) {
  return (
    <Busy className="skeleton-list">
      {Array.from({ length: count }, (_, index) => (
        <div key={index} className="skeleton-card">
          <Skeleton shape="rounded" width={40} height={40} />
          <div className="skeleton-lines">
            <Skeleton width="60%" />
            <Skeleton width="35%" />
          </div>
        </div>
      ))}
    </Busy>
  );
}

export function TranscriptSkeleton({ lines = 6 }: { lines?: number }) {
  return (
    <Busy className="skeleton-transcript">
      {Array.from({ length: lines }, (_, index) => (
        <div key={index} className="skeleton-utterance">
          <Skeleton width={90} />
          <Skeleton width={`${70 + ((index * 17) % 30)}%`} />
        </div>
      ))}
    </Busy>
  );
}

// A page still loading: a title, then a few cards.
export function PageSkeleton({ cards = 3 }: { cards?: number }) {
  return (
    <Busy className="skeleton-page">
      <Skeleton width="40%" height={28} />
      {Array.from({ length: cards }, (_, index) => (
        <Skeleton key={index} shape="rounded" width="100%" height={96} />
      ))}
    </Busy>
  );
}

// The profile's header still loading: the photo, the name and the e-mail.
export function ProfileHeaderSkeleton() {
  return (
    <Busy className="skeleton-profile">
      <Skeleton shape="circular" width={128} height={128} />
      <Skeleton width={200} height={28} />
      <Skeleton width={160} />
    </Busy>
  );
}
