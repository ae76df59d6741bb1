import { describe, expect, it } from "vitest";

import { addContactFailure, deleteContactFailure, formatTotalDuration, lastActivity, nameToSave, profileFailure, shareIdAsTyped, shareIdToAdd, totalDurationSeconds } from "../../profile/profileRules";
import { refusal } from "./support/refusals";

describe("the total length of the meetings", () => {
  it.each([
    [[3600, 1500], "1h 25m"],
    [[1500], "25 min"],
    [[], "0 min"],
    [[59], "0 min"],
    [[3599], "59 min"],
    [[3600], "1h 0m"],
    [[7200, 7200, 59 * 60 + 30], "4h 59m"],
    [[36_000 * 10], "100h 0m"],
  ])("meetings of %j s read %s", (lengths, shown) => {
    expect(formatTotalDuration(totalDurationSeconds(lengths.map((duration_seconds) => ({ duration_seconds }))))).toBe(shown);
  });

  it("a meeting without a length, or with a negative one, adds nothing", () => {
    expect(totalDurationSeconds([{}, { duration_seconds: -40 }, { duration_seconds: 120 }])).toBe(120);
  });
});

it.each([
  [[], "Aucune"],
  [[{ created_at: "not a date" }, {}], "Aucune"],
  [[{ created_at: "2026-03-02T10:00:00Z" }, { created_at: "2026-12-14T09:00:00Z" }, { created_at: "2026-06-01T09:00:00Z" }], "14 décembre 2026"],
])("the last activity of %j is %s", (meetings, shown) => {
  expect(lastActivity(meetings)).toBe(shown);
});

describe("the share id", () => {
  it.each([
    ["abc123", "ABC123"],
    ["abc1234567", "ABC123"],
    ["ab", "AB"],
    ["éz9", "ÉZ9"],
  ])("typed %j shows %j", (typed, shown) => {
    expect(shareIdAsTyped(typed)).toBe(shown);
  });

  it.each([
    ["abc123", "ABC123"],
    ["  xy12zz ", "XY12ZZ"],
    ["abc12", null],
    ["abc 123", null],
    ["", null],
  ])("added from %j sends %j", (typed, sent) => {
    expect(shareIdToAdd(typed)).toBe(sent);
  });
});

it.each([
  ["  Alice  ", "Bob", "Alice"],
  ["Alice", "Alice", null],
  ["  Alice ", "Alice", null],
  ["   ", "Alice", null],
  ["Alice", null, "Alice"],
  ["", null, null],
])("the name %j over %j saves %j", (typed, current, saved) => {
  expect(nameToSave(typed, current)).toBe(saved);
});

describe("the refusals' messages", () => {
  it.each([
    [new Error("Not authenticated"), null],
    [refusal(401, { detail: "Not authenticated" }), null],
    [refusal(404, { detail: "Not Found" }), "Profil non trouvé. Veuillez réessayer."],
    [refusal(404, "gone"), "Profil non trouvé. Veuillez réessayer."],
    [refusal(404, null), "Profil non trouvé. Veuillez réessayer."],
    [refusal(500, { detail: "Internal error" }), "Impossible de charger le profil"],
    [new TypeError("Failed to fetch"), "Impossible de charger le profil"],
  ])("loading the profile refused (case %#) shows %j", async (failure, text) => {
    expect(profileFailure(await failure, "Impossible de charger le profil")?.text ?? null).toBe(text);
  });

  it.each([
    [new Error("Not authenticated"), null, null],
    [refusal(404, { detail: "User not found with this share ID" }), "Erreur", "Aucun utilisateur trouvé avec cet ID"],
    [new Error("Share ID Not Found"), "Erreur", "Aucun utilisateur trouvé avec cet ID"],
    [refusal(400, { detail: "You cannot add yourself as a contact" }), "Erreur", "Vous ne pouvez pas vous ajouter vous-même"],
    [refusal(400, { detail: "Contact already exists" }), "Info", "Ce contact est déjà dans votre liste"],
    [refusal(500, { detail: "Boom" }), "Erreur", "Impossible d'ajouter ce contact"],
    ["refused", "Erreur", "Impossible d'ajouter ce contact"],
  ])("adding a contact refused (case %#) shows %s / %j", async (failure, title, text) => {
    const popup = addContactFailure(await failure);
    expect([popup?.title ?? null, popup?.text ?? null]).toEqual([title, text]);
  });

  it.each([
    [new Error("Not authenticated"), null],
    [refusal(404, { detail: "Contact non trouvé" }), "Ce contact provient de l'historique des partages et ne peut pas être supprimé."],
    [refusal(404, { detail: "Not Found" }), "Ce contact provient de l'historique des partages et ne peut pas être supprimé."],
    [refusal(404, "x"), "Ce contact provient de l'historique des partages et ne peut pas être supprimé."],
    [refusal(400, { detail: "not found" }), "Impossible de supprimer le contact"],
    [refusal(500, { detail: "Boom" }), "Impossible de supprimer le contact"],
  ])("deleting a contact refused (case %#) shows %j", async (failure, text) => {
    expect(deleteContactFailure(await failure)?.text ?? null).toBe(text);
  });
});
