// The e-mail variables: "@name" as the administrator writes them, "{{name}}"
// as stored templates hold them. The backend replaces them per recipient.

export const EMAIL_VARIABLES = ["nom", "prenom", "email", "date", "heure", "annee"] as const;
// Stored templates also know the address of the service's logo.
export const STORED_VARIABLES = [...EMAIL_VARIABLES, "logo_url"] as const;

// Longer names first, so "@logo_url" is never read as "@logo" and "_url".
const byLength = [...STORED_VARIABLES].sort((a, b) => b.length - a.length);

export function toEditorText(stored: string): string {
  let text = stored;
  for (const name of byLength) text = text.replaceAll(`{{${name}}}`, `@${name}`);
  return text;
}

export function toStoredText(edited: string): string {
  let text = edited;
  for (const name of byLength) text = text.replaceAll(`@${name}`, `{{${name}}}`);
  return text;
}

// A chip appends its variable to the end of the chosen text.
export const appendVariable = (text: string, name: string): string => `${text}@${name}`;

export interface SampleValues {
  nom: string;
  prenom: string;
  email: string;
  date: string;
  heure: string;
  annee: string;
}

export function sampleValues(now: Date = new Date()): SampleValues {
  const two = (n: number) => String(n).padStart(2, "0");
  return {
    nom: "Camille Martin",
    prenom: "Camille",
    email: "camille.martin@example.com",
    date: `${two(now.getDate())}/${two(now.getMonth() + 1)}/${now.getFullYear()}`,
    heure: `${two(now.getHours())}:${two(now.getMinutes())}`,
    annee: String(now.getFullYear()),
  };
}

// The free-mode preview: every "@name" replaced by its sample value.
export function withSampleValues(text: string, values: SampleValues = sampleValues()): string {
  let out = text;
  for (const name of [...EMAIL_VARIABLES].sort((a, b) => b.length - a.length)) out = out.replaceAll(`@${name}`, values[name]);
  return out;
}

// A delay of the onboarding sequence: a whole number of days from 1 to 365,
// else null.
export function parseDelayDays(text: string): number | null {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return null;
  const days = Number(trimmed);
  return days >= 1 && days <= 365 ? days : null;
}
