import { afterEach, beforeEach, expect, it, vi } from "vitest";

import { createSuggestionsService } from "../../data/suggestionsService";
import { getSuggestionTaskLabel, payloadLabel, payloadRows, payloadValue, statusBadge, suggestionFailure } from "../../suggestions/suggestionRules";
import { createBackendApi } from "../../shell/backendApi";
import { formatLongDateTime } from "../../ui/format";
import { installMockBridge, removeMockBridge } from "../mock-bridge/install";
import { refusal } from "./support/refusals";

beforeEach(() => {
  installMockBridge();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => removeMockBridge());

const BASE = "https://backend.test";

function backend(status: number, reply: unknown) {
  const log: string[] = [];
  const api = createBackendApi(BASE, { token: () => "jeton", tryRefresh: () => Promise.resolve(false), verify: () => Promise.resolve(true) }, (url, init) => {
    log.push(`${init.method ?? "GET"} ${url.slice(BASE.length)}`);
    return Promise.resolve(new Response(JSON.stringify(reply), { status, headers: { "content-type": "application/json" } }));
  });
  return { service: createSuggestionsService(api), log };
}

it.each([
  ["2025-03-04T10:30:00Z", formatLongDateTime(Date.parse("2025-03-04T10:30:00Z"))],
  ["2025", "2025"],
  ["2025-13-45 plus tard", "2025-13-45 plus tard"],
  ["Point d'équipe", "Point d'équipe"],
  [42, "42"],
  [false, "false"],
  [["a", "b"], '["a","b"]'],
])("the payload value %j reads %j", (value, shown) => {
  expect(payloadValue(value)).toBe(shown);
});

it("a date-time reads in French with its hours; a long object is cut at 240 with an ellipsis", () => {
  expect(payloadValue("2025-03-04T10:30:00Z")).toMatch(/^04 mars 2025 à? ?\d\d:\d\d$/);
  const long = { notes: "x".repeat(300) };
  const shown = payloadValue(long);
  expect(shown).toHaveLength(241);
  expect(shown).toBe(`${JSON.stringify(long).slice(0, 240)}…`);
});

it("payload rows: labels from the table or built from the key, empty values left out", () => {
  expect(payloadRows({ title: "Suivi", event_id: "e1", attendee_emails: "a@b.fr", "due-date": "", note: null, count: 0 })).toEqual([
    { label: "Titre", value: "Suivi" },
    { label: "ID de l’événement", value: "e1" },
    { label: "Attendee Emails", value: "a@b.fr" },
    { label: "Count", value: "0" },
  ]);
  expect([payloadLabel("to"), payloadLabel("x__y-z")]).toEqual(["Destinataire", "X Y Z"]);
});

it.each([
  ["googlecal", "Créer un événement"],
  ["delete-outlookcal", "Supprimer un événement"],
  ["slack", "Envoyer un message"],
  ["trello", "trello"],
])("the action label of %s", (type, label) => {
  expect(getSuggestionTaskLabel(type)).toBe(label);
});

it("status badges and failure texts", async () => {
  expect([statusBadge("executed"), statusBadge("dismissed"), statusBadge("failed"), statusBadge("executing"), statusBadge("pending")]).toEqual(["Acceptée", "Refusée", "Échouée", "En cours", null]);
  expect([suggestionFailure(await refusal(401, { detail: "Jeton expiré" }), "x"), suggestionFailure(new Error("réseau"), "x"), suggestionFailure(null, "Impossible de refuser l’action.")]).toEqual([
    "Jeton expiré",
    "réseau",
    "Impossible de refuser l’action.",
  ]);
});

it("missing ids make no request", async () => {
  const { service, log } = backend(200, []);
  expect([await service.ensureMeetingSuggestions(""), await service.getMeetingSuggestions(""), await service.dismissSuggestion("")]).toEqual([null, [], null]);
  expect(log).toEqual([]);
});

it("the calls' paths; the history asks one status each, the limit capped at 200", async () => {
  const { service, log } = backend(200, { items: [{ id: "s1" }], next_before: "c1", counts: { m1: 2 } });
  await service.ensureMeetingSuggestions("m 1");
  await service.getMeetingSuggestions("m/1");
  await service.confirmSuggestion("s1");
  await service.dismissSuggestion("s1");
  expect(await service.getSuggestionBadges()).toEqual({ m1: 2 });
  expect(await service.getSuggestionHistory(["executed", "dismissed"], 500, "2025-01-01T00:00:00Z")).toEqual({ items: [{ id: "s1" }], next_before: "c1" });
  await service.getSuggestionHistory(["failed"], 0);
  expect(log).toEqual([
    "POST /api/meetings/m%201/suggestions/ensure",
    "GET /api/meetings/m%2F1/suggestions",
    "POST /api/suggestions/s1/confirm",
    "POST /api/suggestions/s1/dismiss",
    "GET /api/meetings/suggestions/badges",
    "GET /api/user/suggestions/history?status=executed&status=dismissed&limit=200&before=2025-01-01T00%3A00%3A00Z",
    "GET /api/user/suggestions/history?status=failed",
  ]);
});

it("reads fail softly; a refusal of a no is passed on", async () => {
  const { service } = backend(500, { detail: "panne" });
  expect(await service.getMeetingSuggestions("m1")).toEqual([]);
  expect(await service.getSuggestionBadges()).toEqual({});
  expect(await service.getSuggestionHistory(["executed"], 30)).toEqual({ items: [], next_before: null });
  expect(await service.ensureMeetingSuggestions("m1")).toBeNull();
  await expect(service.dismissSuggestion("s1")).rejects.toBeDefined();
});
