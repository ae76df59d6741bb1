// A back-office filter: its label and a list of choices, with "any" first
// when the filter can be left open (its value is then "").

import type { ReactNode } from "react";

export interface LabelledSelectProps {
  label: ReactNode;
  value: string | number;
  // Each choice's value and label.
  choices: readonly (readonly [string | number, string])[];
  onChange: (value: string) => void;
  // The label of the open choice, when there is one.
  any?: string;
  small?: boolean;
}

export function LabelledSelect({ label, value, choices, onChange, any, small = false }: LabelledSelectProps) {
  return (
    <label>
      {label}{" "}
      <select className={small ? "admin-input admin-input--small" : "admin-input"} value={value} onChange={(event) => onChange(event.target.value)}>
        {any === undefined ? null : <option value="">{any}</option>}
        {choices.map(([choice, text]) => (
          <option key={choice} value={choice}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
}
