// The floating pill's page: the only thing its window draws.
export default function FloatingPill() {
  return (
    <div className="floating-pill" role="toolbar" aria-label="Vantrel">
      <span className="pill-dot" aria-hidden="true" />
      <span>Vantrel</span>
    </div>
  );
}
