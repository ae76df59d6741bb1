// A page whose content comes with its own feature: its title only.
export function PendingPage({ title }: { title: string }) {
  return (
    <main className="pending-page">
      <h1>{title}</h1>
    </main>
  );
}
