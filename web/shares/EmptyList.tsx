// What a list of the shares page says while it has nothing to show.

export function EmptyList({ title, line }: { title: string; line: string }) {
  return (
    <div className="shares-empty">
      <h3>{title}</h3>
      <p>{line}</p>
    </div>
  );
}
