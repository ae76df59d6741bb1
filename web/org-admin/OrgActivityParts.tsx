// Small pieces the organisation's activity pages share: their heading, a
// row of toggle buttons (one of them pressed), what stands in place of
// what is not read yet, a row of figures and the card of an empty list.

import type { ReactNode } from "react";

import { AlertText } from "../ui/AlertText";

export function ActivityHeader({ title, subtitle }: { title: ReactNode; subtitle: string }) {
  return (
    <header className="org-activity__header">
      <h1>{title}</h1>
      <p>{subtitle}</p>
    </header>
  );
}

export interface ToggleOption<K> {
  key: K;
  label: string;
}

export function Toggle<K extends string | number>({ label, options, value, onChange }: { label: string; options: readonly ToggleOption<K>[]; value: K; onChange: (key: K) => void }) {
  return (
    <div className="org-activity__toggle" role="group" aria-label={label}>
      {options.map((option) => (
        <button key={option.key} type="button" aria-pressed={option.key === value} className={option.key === value ? "is-active" : undefined} onClick={() => onChange(option.key)}>
          {option.label}
        </button>
      ))}
    </div>
  );
}

// A read that failed, or is still running.
export function NotReadYet({ failed, failedText, loadingLabel }: { failed: boolean; failedText: string; loadingLabel: string }) {
  if (failed) return <AlertText text={failedText} className="org-activity__error" />;
  return <span className="org-activity__spinner" role="status" aria-label={loadingLabel} />;
}

export function Figures({ figures }: { figures: readonly (readonly [string, ReactNode])[] }) {
  return (
    <div className="org-activity__figures">
      {figures.map(([label, value]) => (
        <div key={label} className="org-activity__figure">
          <span>{label}</span>
          <strong>{value}</strong>
        </div>
      ))}
    </div>
  );
}

export function EmptyCard({ title, text }: { title: string; text: string }) {
  return (
    <div className="org-activity__card org-activity__empty">
      <strong>{title}</strong>
      <p>{text}</p>
    </div>
  );
}
