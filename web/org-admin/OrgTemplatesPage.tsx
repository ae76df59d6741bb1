// The summary templates offered to the organisation's members: search,
// filters, and one card a template whose switch offers or withdraws it at
// once (back to its place when the call fails).

import { useEffect, useReducer, useState } from "react";

import { orgAdminService, type OrgAdminService } from "../data/orgAdminService";
import { pageLogger } from "../shell/pageLogger";
import { DocumentIcon } from "../ui/icons";
import { idOf } from "./orgLibraryFolders";
import { shownTemplates, switchReducer, templateSummary, templatesTexts as T, type OrgTemplate, type TemplateFilter } from "./orgLibraryTemplates";
import { LibraryEmpty } from "./OrgLibraryParts";
import { ListNotRead, OrgPageHeader } from "./OrgPageParts";
import { readWhileCurrent } from "../ui/readWhileCurrent";

import "./orgLibrary.css";

const templatesOf = (reply: { templates?: unknown[] } | null | undefined): OrgTemplate[] =>
  Array.isArray(reply?.templates) ? reply.templates.filter((entry): entry is OrgTemplate => typeof entry === "object" && entry !== null && idOf((entry as OrgTemplate).id) !== "") : [];

function TemplateCard({ template, busy, onSwitch }: { template: OrgTemplate; busy: boolean; onSwitch: () => void }) {
  const name = template.name ?? "";
  const active = template.is_assigned === true;
  return (
    <li className="org-library-card" data-template-id={idOf(template.id)}>
      <div className="org-library-card__top">
        <DocumentIcon size={20} className="org-library-card__icon" />
        <h2>{name}</h2>
        <input type="checkbox" role="switch" className="org-library-card__switch" aria-label={T.switchFor(name)} checked={active} disabled={busy} onChange={onSwitch} />
      </div>
      <p>{template.description || T.noDescription}</p>
      <div className="org-page__chips">
        <span className="org-library-chip">{template.is_system ? T.system : T.personal}</span>
        {active ? <span className="org-library-chip org-library-chip--active">{T.active}</span> : null}
        {template.assigned_by_superadmin ? <span className="org-library-chip">{T.bySuperAdmin}</span> : null}
      </div>
    </li>
  );
}

export default function OrgTemplatesPage({ orgId, service = orgAdminService }: { orgId: string; service?: OrgAdminService }) {
  const [state, dispatch] = useReducer(switchReducer, { templates: [], running: {} });
  const [loaded, setLoaded] = useState(false);
  const [failed, setFailed] = useState(false);
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<TemplateFilter>("all");

  useEffect(
    () =>
      readWhileCurrent(
        service.getOrgTemplates(orgId),
        (reply) => {
          dispatch({ kind: "loaded", templates: templatesOf(reply) });
          setLoaded(true);
          setFailed(false);
        },
        (error) => {
          pageLogger.warn("[OrgTemplatesPage] lecture des templates", error);
          setFailed(true);
        },
      ),
    [orgId, service],
  );

  const flip = (template: OrgTemplate) => {
    const id = idOf(template.id);
    if (id in state.running) return;
    const offered = template.is_assigned === true;
    dispatch({ kind: "flip", id });
    (offered ? service.unassignOrgTemplate(orgId, id) : service.assignOrgTemplate(orgId, id))
      .then(() => dispatch({ kind: "done", id }))
      .catch((error: unknown) => {
        pageLogger.warn("[OrgTemplatesPage] changement d'un template", error);
        dispatch({ kind: "failed", id });
      });
  };

  const shown = shownTemplates(state.templates, search, filter);
  const filtered = search.trim() !== "" || filter !== "all";

  let body;
  if (failed || !loaded) body = <ListNotRead failed={failed} failedText={T.loadFailed} />;
  else if (shown.length === 0) body = <LibraryEmpty title={T.noneTitle} text={filtered ? T.noneFiltered : T.noneAtAll} />;
  else
    body = (
      <ul className="org-library-cards">
        {shown.map((template) => (
          <TemplateCard key={idOf(template.id)} template={template} busy={idOf(template.id) in state.running} onSwitch={() => flip(template)} />
        ))}
      </ul>
    );

  return (
    <section className="org-page org-library-page">
      <OrgPageHeader title={T.heading} summary={loaded ? templateSummary(state.templates) : "…"} />
      <div className="org-library-filters">
        <input type="search" className="org-library-search" aria-label={T.search} placeholder={T.search} value={search} onChange={(event) => setSearch(event.target.value)} />
        <span role="group" aria-label={T.filterLabel} className="org-page__toggle">
          {T.filters.map(([value, label]) => (
            <button key={value} type="button" aria-pressed={filter === value} onClick={() => setFilter(value)}>
              {label}
            </button>
          ))}
        </span>
      </div>
      {body}
    </section>
  );
}
