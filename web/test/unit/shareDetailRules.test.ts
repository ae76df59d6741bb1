import { expect, it, vi } from "vitest";

import type { Meeting } from "../../data";
import { sharesDetailPopup, sharesDetailRules, type SharesDetailAction } from "../../shares/shareDetailRules";

const own: Meeting = { id: "m1", title: "Point" };
const reader = { ...own, is_shared: true, permissions: { role: "reader" } } as Meeting;
const editor = { ...own, is_shared: true, permissions: { role: "editor" } } as Meeting;
const mayEditFlag = { ...own, is_shared: true, permissions: { role: "reader", can_edit: true } } as Meeting;

const INFO_GENERATE = ["info", "Info", "La génération de résumé n'est pas disponible pour les réunions partagées"];
const INFO_SHARE = ["info", "Info", "Le partage n'est pas disponible depuis cette vue"];
const INFO_SUMMARY = ["info", "Info", "La modification du résumé sera disponible prochainement"];
const REFUSED = ["refused", "Accès refusé", "Vous n'avez pas les droits pour modifier cette réunion partagée."];

it.each<[string, SharesDetailAction, Meeting, string[] | null]>([
  ["generate, own", "generate", own, INFO_GENERATE],
  ["generate, shared", "generate", editor, INFO_GENERATE],
  ["share, own", "share", own, INFO_SHARE],
  ["share, reader", "share", reader, INFO_SHARE],
  ["summary, own", "saveSummary", own, INFO_SUMMARY],
  ["summary, editor", "saveSummary", editor, INFO_SUMMARY],
  ["summary, can_edit", "saveSummary", mayEditFlag, INFO_SUMMARY],
  ["summary, reader", "saveSummary", reader, REFUSED],
  ["transcript, own", "editTranscript", own, null],
  ["transcript, editor", "editTranscript", editor, null],
  ["transcript, can_edit", "editTranscript", mayEditFlag, null],
  ["transcript, reader", "editTranscript", reader, REFUSED],
])("from the shares view: %s", (_, action, meeting, wanted) => {
  const popup = sharesDetailPopup(action, meeting);
  expect(popup === null ? null : [popup.kind, popup.title, popup.text]).toEqual(wanted);
});

it("the view's rules show the pop-ups, stop a reader's transcript save and pass a saved title on", () => {
  const hooks = { showInfo: vi.fn(), showError: vi.fn(), renamed: vi.fn(), deleted: vi.fn() };
  const rules = sharesDetailRules(reader, hooks);
  rules.share?.();
  expect(hooks.showInfo).toHaveBeenCalledWith("Info", "Le partage n'est pas disponible depuis cette vue");
  expect(rules.mayEdit?.()).toBe(false);
  expect(hooks.showError).toHaveBeenCalledWith("Accès refusé", "Vous n'avez pas les droits pour modifier cette réunion partagée.");
  expect(sharesDetailRules(editor, hooks).mayEdit?.()).toBe(true);
  rules.renamed?.("Nouveau");
  expect(hooks.renamed).toHaveBeenCalledWith("m1", "Nouveau");
  rules.renameFailed?.();
  expect(hooks.showError).toHaveBeenLastCalledWith("Erreur", "Impossible de modifier le titre. Vérifiez votre connexion.");
});

it("from the shares view \"Supprimer\" shows for every meeting; a shared one is refused with the owner's rule, and the view's own failure texts are given", () => {
  const hooks = { showInfo: vi.fn(), showError: vi.fn(), renamed: vi.fn(), deleted: vi.fn() };
  const rules = sharesDetailRules(own, hooks);
  expect([own, reader, editor].map((meeting) => rules.deletion?.offered(meeting))).toEqual([true, true, true]);
  expect(rules.deletion?.refusal?.(own)).toBeNull();
  expect(rules.deletion?.refusal?.(editor)).toEqual({ title: "Accès refusé", text: "Seul le propriétaire peut supprimer cette réunion." });
  expect(rules.deletion?.failedText).toBe("Impossible de supprimer la réunion. Vérifiez votre connexion.");
  expect([rules.loadFailedText, rules.saveFailedText]).toEqual([
    "Impossible de charger la transcription. Le fichier est peut-être en cours de traitement.",
    "Impossible de sauvegarder la transcription. Vérifiez vos droits d'édition.",
  ]);
  rules.deletion?.deleted?.("m1");
  expect(hooks.deleted).toHaveBeenCalledWith("m1");
});
