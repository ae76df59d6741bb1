import { describe, expect, it, vi } from "vitest";

import { pageLogger } from "../../shell/pageLogger";
import { autoStartStillDue, meetingAppTitle, periodOf, pillStopTitle, randomRecordingTitle, recordingErrorText, RANDOM_TITLE_FORMS, stopOutcome } from "../../recording/recordingRules";

describe("the error table", () => {
  // One row per rule, in the table's order; the first match wins.
  it.each([
    [undefined, "Une erreur inattendue est survenue."],
    [null, "Une erreur inattendue est survenue."],
    ["HTTP 401", "Votre session a expiré. Veuillez vous reconnecter."],
    ["User Not Authenticated", "Votre session a expiré. Veuillez vous reconnecter."],
    [new Error("Forbidden"), "Vous n'avez pas les droits pour effectuer cette action."],
    ["TypeError: Failed to fetch", "Impossible de se connecter au serveur. Vérifiez votre connexion internet."],
    ["NetworkConnectionError", "Impossible de se connecter au serveur. Vérifiez votre connexion internet."],
    ["device offline", "Vous êtes hors ligne. Vérifiez votre connexion internet."],
    ["Internal Server Error", "Le serveur rencontre un problème. Veuillez réessayer plus tard."],
    ["status 503", "Le service est temporairement indisponible. Veuillez réessayer dans quelques instants."],
    ["Gateway Timeout", "La requête a pris trop de temps. Veuillez réessayer."],
    ["Not Found", "La ressource demandée est introuvable."],
    ["413 Payload Too Large", "Le fichier est trop volumineux."],
    ["monthly quota", "La limite autorisée a été atteinte."],
    // Kept as written: a text the program wrote for the user.
    ["Pas de connexion au serveur", "Pas de connexion au serveur"],
    ["Audio sauvegardé localement", "Audio sauvegardé localement"],
    ["Erreur réseau inconnue", "Erreur réseau inconnue"],
    ["Perte de connexion", "Perte de connexion"],
    // That row compares letter case: these fall to the audio row.
    ["Pas De Connexion micro", "Erreur audio : Pas De Connexion micro"],
    ["RÉSEAU coupé, mic muet", "Erreur audio : RÉSEAU coupé, mic muet"],
    ["PAS DE CONNEXION stream", "Erreur audio : PAS DE CONNEXION stream"],
    ["No input device", "Erreur audio : No input device"],
    ["COM init failed", "Erreur audio : COM init failed"],
    // An earlier row wins over the audio row ("timeout" alone is audio).
    ["recording 500", "Le serveur rencontre un problème. Veuillez réessayer plus tard."],
    ["timeout", "Erreur audio : timeout"],
    [{ message: "Recording already running" }, "Erreur audio : Recording already running"],
  ])("%s → %s", (error, shown) => {
    expect(recordingErrorText(error)).toBe(shown);
  });

  it("anything else gets the general text and a log line", () => {
    const warn = vi.spyOn(pageLogger, "warn").mockImplementation(() => undefined);
    expect(recordingErrorText("quelque chose")).toBe("Une erreur est survenue. Veuillez réessayer.");
    expect(warn).toHaveBeenCalledWith("[ErrorMessages] Unhandled error:", "quelque chose");
  });
});

describe("random titles", () => {
  // Wednesday 16 December 2026.
  const at = (hour: number, minute = 0) => new Date(2026, 11, 16, hour, minute);
  const forms = (date: Date) => RANDOM_TITLE_FORMS.map((_, index) => randomRecordingTitle(date, () => (index + 0.5) / 7));

  it.each([
    [at(11, 59), "matin", "du matin"],
    [at(12, 0), "après-midi", "de l'après-midi"],
    [at(17, 59), "après-midi", "de l'après-midi"],
    [at(18, 0), "soir", "du soir"],
    [at(0, 0), "matin", "du matin"],
  ])("at %s the period is %s", (date, period, part) => {
    expect(periodOf(date)).toBe(period);
    expect(forms(date)).toEqual(["Réunion du mercredi", `Discussion ${part}`, "Échange du 16 décembre", "Réunion du 16 décembre", `Point mercredi ${period}`, `Note ${part}`, "Échange du mercredi"]);
  });

  it("each form has an equal chance, the draw's ends included", () => {
    expect(randomRecordingTitle(at(9), () => 0)).toBe("Réunion du mercredi");
    expect(randomRecordingTitle(at(9), () => 0.9999)).toBe("Échange du mercredi");
    expect(randomRecordingTitle(at(9), () => 1 / 7)).toBe("Discussion du matin");
  });
});

describe("names given by the page", () => {
  it.each([
    ["Microsoft Teams", new Date(2026, 11, 1, 9, 5), "Réunion Microsoft Teams — 1 décembre 2026"],
    ["Zoom", new Date(2027, 0, 31, 23, 0), "Réunion Zoom — 31 janvier 2027"],
  ])("a meeting in %s", (app, date, title) => {
    expect(meetingAppTitle(app, date)).toBe(title);
  });

  it.each([
    [new Date(2026, 11, 1, 9, 5), "Enregistrement du 1 décembre 2026 à 09:05"],
    [new Date(2026, 6, 14, 18, 40), "Enregistrement du 14 juillet 2026 à 18:40"],
  ])("a recording the pill stopped at %s", (date, title) => {
    expect(pillStopTitle(date)).toBe(title);
  });
});

describe("a stop's outcome", () => {
  const reply = (stop_error?: object) => ({ ok: true as const, value: { is_recording: false, ...(stop_error ? { stop_error } : {}) } as never });

  it.each([
    ["a reply without stop_error", reply(), { kind: "saved" }],
    ["a broken file", reply({ kind: "broken_wav", message: "WAV illisible", broken_path: "/tmp/r/a.wav" }), { kind: "broken", message: "WAV illisible", path: "/tmp/r/a.wav" }],
    ["a broken file without path", reply({ kind: "broken_wav", message: "WAV illisible" }), { kind: "broken", message: "WAV illisible", path: null }],
    ["another kind with its text", reply({ kind: "other", message: "Disque plein" }), { kind: "failed", message: "Disque plein" }],
    ["another kind without text", reply({ kind: "other", message: " " }), { kind: "failed", message: "Une erreur est survenue. Veuillez réessayer." }],
    ["a rejected call", { ok: false as const, error: "401 Unauthorized" }, { kind: "failed", message: "Votre session a expiré. Veuillez vous reconnecter." }],
    ["a call rejected with nothing", { ok: false as const, error: undefined }, { kind: "failed", message: "Une erreur inattendue est survenue." }],
  ])("%s", (_, given, outcome) => {
    vi.spyOn(pageLogger, "warn").mockImplementation(() => undefined);
    expect(stopOutcome(given)).toEqual(outcome);
  });
});

describe("a stored auto-start", () => {
  const now = Date.parse("2026-12-16T10:00:00Z");
  it.each([
    ["started 40 min ago, no end", { start: "2026-12-16T09:20:00Z" }, false],
    ["started 29 min ago, no end", { start: "2026-12-16T09:31:00Z" }, true],
    ["starting later", { start: "2026-12-16T10:15:00Z" }, true],
    ["ended a minute ago", { start: "2026-12-16T09:00:00Z", end: "2026-12-16T09:59:00Z" }, false],
    ["ending later", { start: "2026-12-16T08:00:00Z", end: "2026-12-16T11:00:00Z" }, true],
    ["an unreadable start", { start: "bientôt" }, false],
  ])("%s", (_, entry, due) => {
    expect(autoStartStillDue(entry, now)).toBe(due);
  });
});
