// "Quotas & usage": each organisation's members, meetings and AI minutes
// over 30 days and all time.

import { useCallback, useEffect, useState } from "react";

import { formatNumber } from "../../ui/format";
import { DataTable } from "../common/DataTable";
import { OrgFigure } from "./OrgFigure";
import "./organizations.css";
import { formatOrgMinutes, usageBar } from "./organizations";
import { organizationsAdmin, type OrganizationsAdmin, type OrgUsage } from "./organizationsService";

type Read = { state: "loading" } | { state: "failed" } | { state: "ready"; rows: OrgUsage[] };

const figure = (value: number | undefined) => Number(value) || 0;

const QUOTA_COLUMNS = ["Organisation", "Membres", "Réunions (total)", "Réunions (30j)", "IA cumulée", "IA 30j (relatif)"];

export default function OrganizationQuotasTab({ admin = organizationsAdmin }: { admin?: OrganizationsAdmin }) {
  const [read, setRead] = useState<Read>({ state: "loading" });
  const load = useCallback(async () => {
    setRead({ state: "loading" });
    try {
      setRead({ state: "ready", rows: await admin.usage() });
    } catch {
      setRead({ state: "failed" });
    }
  }, [admin]);
  useEffect(() => {
    void Promise.resolve().then(load);
  }, [load]);

  const rows = read.state === "ready" ? read.rows : [];
  const largest = Math.max(1, ...rows.map((row) => figure(row.ia_minutes_used_30d)));
  return (
    <section className="admin-card org-usage">
      <header className="org-explorer__head">
        <div>
          <h2>Consommation par organisation</h2>
          <p className="org-hint">Usage agrégé live (membres, réunions, minutes IA) sur 30j et tout temps.</p>
        </div>
        <button type="button" className="admin-button" onClick={() => void load()} disabled={read.state === "loading"}>
          Actualiser
        </button>
      </header>
      {read.state === "failed" ? (
        <p className="admin-error" role="alert">
          Impossible de charger les quotas. Vérifie le backend.
        </p>
      ) : null}
      {read.state === "loading" ? <p role="status">Chargement…</p> : null}
      {read.state === "ready" && rows.length === 0 ? <p>Aucune organisation.</p> : null}
      {rows.length > 0 ? (
        <>
          <div className="admin-figures">
            <OrgFigure label="Organisations" value={formatNumber(rows.length)} />
            <OrgFigure label="Membres actifs cumulés" value={formatNumber(rows.reduce((sum, row) => sum + figure(row.member_count), 0))} />
            <OrgFigure label="Minutes IA sur 30j" value={formatOrgMinutes(rows.reduce((sum, row) => sum + figure(row.ia_minutes_used_30d), 0))} />
          </div>
          <DataTable columns={QUOTA_COLUMNS} scoped rows={rows} empty={null}>
            {(row) => {
              const bar = usageBar(figure(row.ia_minutes_used_30d), largest);
              return (
                <tr key={row.id}>
                  <td>{row.name}</td>
                  <td>{formatNumber(figure(row.member_count))}</td>
                  <td>{formatNumber(figure(row.meetings_count))}</td>
                  <td>{formatNumber(figure(row.meetings_count_30d))}</td>
                  <td>{formatOrgMinutes(row.ia_minutes_used)}</td>
                  <td>
                    <div className="org-bar" aria-hidden="true">
                      <div className={`org-bar__fill org-bar__fill--${bar.tone}`} style={{ width: `${bar.width}%` }} />
                    </div>
                    {formatOrgMinutes(row.ia_minutes_used_30d)}
                  </td>
                </tr>
              );
            }}
          </DataTable>
        </>
      ) : null}
    </section>
  );
}
