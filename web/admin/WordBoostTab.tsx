// Filled in by the next change.
export default function WordBoostTab(props: Record<string, unknown>) {
  return <div data-fields={Object.keys(props).length} />;
}
