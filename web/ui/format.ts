// Dates and numbers as the French interface shows them.

const dateTime = new Intl.DateTimeFormat("fr-FR", { dateStyle: "medium", timeStyle: "short" });
const date = new Intl.DateTimeFormat("fr-FR", { dateStyle: "long" });
const number = new Intl.NumberFormat("fr-FR");
const hourMinute = new Intl.DateTimeFormat("fr-FR", { hour: "2-digit", minute: "2-digit" });

export const formatDateTime = (value: Date | number): string => dateTime.format(value);
export const formatDate = (value: Date | number): string => date.format(value);
export const formatNumber = (value: number): string => number.format(value);
// Local hour and minute, "14:05".
export const formatHourMinute = (value: Date | number): string => hourMinute.format(value);

// "à l'instant", "il y a {n} min", "Hier", else the date.
export function formatAge(then: Date | number, now: Date | number = Date.now()): string {
  const thenMs = typeof then === "number" ? then : then.getTime();
  const nowMs = typeof now === "number" ? now : now.getTime();
  const minutes = Math.floor((nowMs - thenMs) / 60_000);
  if (minutes < 1) return "à l'instant";
  const startOfToday = new Date(nowMs);
  startOfToday.setHours(0, 0, 0, 0);
  if (thenMs >= startOfToday.getTime()) return `il y a ${minutes} min`;
  if (thenMs >= startOfToday.getTime() - 86_400_000) return "Hier";
  return formatDate(thenMs);
}

const dayHeading = new Intl.DateTimeFormat("fr-FR", { weekday: "long", day: "numeric", month: "long" });
const dayMonth = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "short" });

// "lundi 14 décembre".
export const formatDayHeading = (value: Date | number): string => dayHeading.format(value);
// "14 déc.".
export const formatDayMonth = (value: Date | number): string => dayMonth.format(value);

const longDateTime = new Intl.DateTimeFormat("fr-FR", { day: "2-digit", month: "long", year: "numeric", hour: "2-digit", minute: "2-digit" });
// "04 mars 2025 à 11:30": the day in two digits, the month's name, the time.
export const formatLongDateTime = (value: Date | number): string => longDateTime.format(value);

const dayShortMonthTime = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" });
// "4 mars, 11:30": the day, the short month, the time.
export const formatDayShortMonthTime = (value: Date | number): string => dayShortMonthTime.format(value);
