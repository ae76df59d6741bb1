// A figure of a back-office dashboard, on its card: its label, its value
// and, under it, a hint. A tone ("warning", "success", "danger") colours
// the card.

import type { ReactNode } from "react";

export interface FigureProps {
  label: string;
  value: ReactNode;
  hint?: ReactNode;
  tone?: string;
}

export function Figure({ label, value, hint, tone }: FigureProps) {
  return (
    <div className={tone ? `admin-card admin-figure admin-figure--${tone}` : "admin-card admin-figure"} data-tone={tone}>
      <p className="admin-figure__label">{label}</p>
      <p className="admin-figure__value">{value}</p>
      {hint ? <p className="admin-muted">{hint}</p> : null}
    </div>
  );
}
