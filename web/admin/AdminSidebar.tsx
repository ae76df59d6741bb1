// The back office's section list.

import { SECTIONS, type AdminSection } from "./sections";
import { shellTexts } from "./common/texts";

export function AdminSidebar({ active, collapsed, onToggle, onChoose }: { active: AdminSection; collapsed: boolean; onToggle: () => void; onChoose: (section: AdminSection) => void }) {
  const toggleLabel = collapsed ? shellTexts.expand : shellTexts.collapse;
  return (
    <nav className={collapsed ? "admin-sidebar admin-sidebar--collapsed" : "admin-sidebar"} aria-label={shellTexts.navigation}>
      <div className="admin-sidebar__top">
        {collapsed ? null : <h2>{shellTexts.heading}</h2>}
        <button type="button" className="admin-icon-button" title={toggleLabel} aria-label={toggleLabel} onClick={onToggle}>
          {collapsed ? "»" : "«"}
        </button>
      </div>
      <ul className="admin-plain-list">
        {SECTIONS.map((section) => (
          <li key={section.id}>
            <button
              type="button"
              className={section.id === active.id ? "admin-section admin-section--active" : "admin-section"}
              title={collapsed ? `${section.label} — ${section.hint}` : section.hint}
              aria-label={collapsed ? section.label : undefined}
              aria-current={section.id === active.id ? "page" : undefined}
              onClick={() => onChoose(section)}
            >
              <span className="admin-section__icon" aria-hidden="true">
                {section.label.charAt(0)}
              </span>
              {collapsed ? null : <span>{section.label}</span>}
            </button>
          </li>
        ))}
      </ul>
    </nav>
  );
}
