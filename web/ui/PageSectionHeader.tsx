// The header of the folders and meetings pages: an icon tile beside the
// title, then the statistics row, else the subtitle.

import type { ReactNode } from "react";

import "./pageElements.css";

export function PageSectionHeader({ icon, title, subtitle, stats }: { icon: ReactNode; title: string; subtitle?: string; stats?: ReactNode }) {
  return (
    <header className="page-section-header">
      <div className="page-section-tile">{icon}</div>
      <div className="page-section-text">
        <h1 className="page-section-title">{title}</h1>
        {stats ? <div className="page-section-stats">{stats}</div> : subtitle ? <p className="page-section-subtitle">{subtitle}</p> : null}
      </div>
    </header>
  );
}
