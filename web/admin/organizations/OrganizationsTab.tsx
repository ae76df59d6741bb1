// The actions tab's "Organisations": the explorer, or the older card view.

import { lazy, Suspense, useState } from "react";

import "./organizations.css";
import OrganizationsExplorer from "./OrganizationsExplorer";

const OrganizationCards = lazy(() => import("./OrganizationCards"));

type View = "explorer" | "cards";

export default function OrganizationsTab() {
  const [view, setView] = useState<View>("explorer");
  return (
    <div className="org-admin-tab">
      <div className="org-side__views" role="toolbar" aria-label="Affichage des organisations">
        <button type="button" className={view === "explorer" ? "admin-tab admin-tab--active" : "admin-tab"} aria-pressed={view === "explorer"} onClick={() => setView("explorer")}>
          Vue tableau
        </button>
        <button type="button" className={view === "cards" ? "admin-tab admin-tab--active" : "admin-tab"} aria-pressed={view === "cards"} onClick={() => setView("cards")}>
          Vue avancée (legacy)
        </button>
      </div>
      {view === "explorer" ? (
        <OrganizationsExplorer />
      ) : (
        <Suspense fallback={<p role="status">Chargement…</p>}>
          <OrganizationCards />
        </Suspense>
      )}
    </div>
  );
}
