// Small pieces the organisation's activity pages share: a row of toggle
// buttons, one of them pressed.

export interface ToggleOption<K> {
  key: K;
  label: string;
}

export function Toggle<K extends string | number>({ label, options, value, onChange }: { label: string; options: readonly ToggleOption<K>[]; value: K; onChange: (key: K) => void }) {
  return (
    <div className="org-activity__toggle" role="group" aria-label={label}>
      {options.map((option) => (
        <button key={option.key} type="button" aria-pressed={option.key === value} className={option.key === value ? "is-active" : undefined} onClick={() => onChange(option.key)}>
          {option.label}
        </button>
      ))}
    </div>
  );
}
