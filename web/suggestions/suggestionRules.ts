// How a suggested action reads: its action label, its status badge, and
// its parameters as label and value rows.

import type { Suggestion } from "../data";
import { formatLongDateTime } from "../ui/format";
import { suggestionTexts as texts } from "./texts";

export const JSON_VALUE_LIMIT = 240;

export const getSuggestionTaskLabel = (taskType: string): string => texts.taskLabels[taskType] ?? taskType;

export const statusBadge = (status: Suggestion["status"]): string | null => texts.statusBadges[status] ?? null;

// A key without a label of its own: split at "_" and "-", each part capitalised.
export function payloadLabel(key: string): string {
  return (
    texts.payloadLabels[key] ??
    key
      .split(/[_-]+/)
      .filter((part) => part !== "")
      .map((part) => part.charAt(0).toUpperCase() + part.slice(1))
      .join(" ")
  );
}

const DATE_START = /^\d{4}-\d{2}-\d{2}/;

export function payloadValue(value: unknown): string {
  if (typeof value === "string") {
    if (value.length >= 10 && DATE_START.test(value)) {
      const time = Date.parse(value);
      if (!Number.isNaN(time)) return formatLongDateTime(time);
    }
    return value;
  }
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  const json = JSON.stringify(value) ?? "";
  return json.length > JSON_VALUE_LIMIT ? `${json.slice(0, JSON_VALUE_LIMIT)}…` : json;
}

// The rows shown: empty values (null, absent, empty text) left out.
export function payloadRows(payload: Suggestion["payload"]): { label: string; value: string }[] {
  if (!payload || typeof payload !== "object") return [];
  return Object.entries(payload)
    .filter(([, value]) => value !== null && value !== undefined && value !== "")
    .map(([key, value]) => ({ label: payloadLabel(key), value: payloadValue(value) }));
}

// The text of a failed yes or no: the error's detail, else its message, else the fallback.
export function suggestionFailure(error: unknown, fallback: string): string {
  if (typeof error === "object" && error !== null) {
    const detail = (error as { detail?: unknown }).detail;
    if (typeof detail === "string" && detail !== "") return detail;
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string" && message !== "") return message;
  }
  return fallback;
}
