// What a route shows while its code loads: a spinner that fades in after
// 0.15 s, so that quick loads show nothing.

export function PageLoader() {
  return (
    <div className="page-loader" role="progressbar" aria-label="Chargement">
      <svg width="28" height="28" viewBox="0 0 28 28" aria-hidden="true">
        <circle cx="14" cy="14" r="12" fill="none" style={{ stroke: "var(--primary)" }} strokeWidth="3" strokeDasharray="56 20" />
      </svg>
    </div>
  );
}
