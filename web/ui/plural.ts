// "[s]" in a text: the plural ending, shown when the count is not 1 (0 and 1
// are singular in French).
export function plural(count: number, singular: string, pluralForm = `${singular}s`): string {
  return Math.abs(count) >= 2 ? pluralForm : singular;
}
