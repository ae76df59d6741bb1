// A figure of the organisation screens, on its card: its title and its value.

export function OrgFigure({ label, value }: { label: string; value: string }) {
  return (
    <div className="admin-card">
      <p className="admin-card__title">{label}</p>
      <p className="org-figure">{value}</p>
    </div>
  );
}
