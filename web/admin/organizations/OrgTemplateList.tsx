// An organisation's template list, as the card dialog and the record page
// show it: the search over name and description, and a row a template with
// its logo, its assignment badge and the control the caller gives.

import type { ReactNode } from "react";

import { getOrganizationLogoUrl } from "../../data/organizationService";
import type { PlatformTemplate } from "./organizationsService";

export function templatesMatching(templates: readonly PlatformTemplate[], search: string): PlatformTemplate[] {
  const wanted = search.trim().toLocaleLowerCase("fr");
  return templates.filter((template) => wanted === "" || [template.name, template.description].some((value) => typeof value === "string" && value.toLocaleLowerCase("fr").includes(wanted)));
}

export const assignedCount = (templates: readonly PlatformTemplate[], assigned: ReadonlySet<string>) => templates.filter((template) => assigned.has(template.id)).length;

export function OrgTemplateList({
  templates,
  assigned,
  control,
}: {
  templates: readonly PlatformTemplate[];
  assigned: ReadonlySet<string>;
  control: (template: PlatformTemplate, isAssigned: boolean) => ReactNode;
}) {
  return (
    <ul className="org-people">
      {templates.map((template) => {
        const isAssigned = assigned.has(template.id);
        const logo = getOrganizationLogoUrl(template.logo_url);
        return (
          <li key={template.id}>
            {logo ? <img src={logo} alt="" width={28} height={28} /> : null}
            <span className="org-side__who">
              {template.name}
              <small>{template.description}</small>
            </span>
            <span className={isAssigned ? "admin-badge admin-badge--green" : "admin-badge"}>{isAssigned ? "Assigné" : "Non assigné"}</span>
            {control(template, isAssigned)}
          </li>
        );
      })}
    </ul>
  );
}
