// What the area's list pages share: the heading with its summary, what
// stands in place of a list not read yet, a table's column heads, and the
// pager.

import type { ReactNode } from "react";

import { listTexts } from "./texts";

import "./orgPage.css";

export function OrgPageHeader({ title, summary, children }: { title: string; summary: ReactNode; children?: ReactNode }) {
  return (
    <header className="org-page__header">
      <div>
        <h1>{title}</h1>
        <p>{summary}</p>
      </div>
      {children}
    </header>
  );
}

// A list whose read failed, or is still running.
export function ListNotRead({ failed, failedText, label = listTexts.loading }: { failed: boolean; failedText: string; label?: string }) {
  if (failed) return <p role="alert">{failedText}</p>;
  return <div className="org-page__spinner" role="status" aria-label={label} />;
}

// The heads of a table's columns, and the unnamed one of the rows' actions.
export function ColumnHeads({ columns }: { columns: readonly string[] }) {
  return (
    <thead>
      <tr>
        {columns.map((column) => (
          <th key={column} scope="col">
            {column}
          </th>
        ))}
        <th scope="col">
          <span className="org-page__hidden">{listTexts.actions}</span>
        </th>
      </tr>
    </thead>
  );
}

export interface PagerProps {
  text: string;
  previous: string;
  next: string;
  // On the first page, on the last.
  atFirst: boolean;
  atLast: boolean;
  onPrevious: () => void;
  onNext: () => void;
}

export function Pager({ text, previous, next, atFirst, atLast, onPrevious, onNext }: PagerProps) {
  return (
    <nav className="org-page__pager" aria-label={listTexts.pages}>
      <span>{text}</span>
      <button type="button" className="admin-button" disabled={atFirst} onClick={onPrevious}>
        {previous}
      </button>
      <button type="button" className="admin-button" disabled={atLast} onClick={onNext}>
        {next}
      </button>
    </nav>
  );
}
