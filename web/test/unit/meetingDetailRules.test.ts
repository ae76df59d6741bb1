import { afterEach, describe, expect, it } from "vitest";

import type { Meeting } from "../../data";
import { createGenerationStore } from "../../meetings/generationStore";
import {
  estimateRowHeight,
  foldForSearch,
  formatTranscriptEntries,
  genericSpeakerLabel,
  highestShareRole,
  isGenericSpeakerName,
  isTranscriptProcessing,
  mayEdit,
  needsSpeakerNames,
  parseSavedTranscript,
  resolveInitialTab,
  sharePermissionsOf,
  splitAtCaret,
  speakerAvatarUrl,
} from "../../meetings/meetingDetailRules";
import { addChip, canShare, cappedRole, isShareBlocked, matchingContacts, recipients, toggleSelected } from "../../meetings/shareDialogRules";
import { hasCustomSpeakerName, rememberSpeakerName, speakerDisplayName } from "../../meetings/speakerNames";
import { canRedo, canUndo, currentText, pushRename, pushText, startHistory, step } from "../../meetings/transcriptHistory";

const meeting = (fields: Partial<Meeting>): Meeting => ({ id: "m1", ...fields });

describe("resolveInitialTab", () => {
  it.each([
    ["shared without transcript, asked for the transcript", meeting({ is_shared: true, permissions: { role: "reader", include_transcript: false, can_edit: false } }), "transcription", "summary"],
    ["shared without permissions at all", meeting({ is_shared: true, summary_status: "pending" }), undefined, "summary"],
    ["shared, permissions as JSON text with the transcript", meeting({ is_shared: true, permissions: '{"include_transcript":true}' as never }), undefined, "transcription"],
    ["shared, unreadable permissions text", meeting({ is_shared: true, permissions: "{oops" as never }), "transcription", "summary"],
    ["own, asked tab wins", meeting({ summary_status: "completed" }), "transcription", "transcription"],
    ["own, completed summary", meeting({ summary_status: "completed" }), undefined, "summary"],
    ["own, no summary", meeting({ summary_status: "pending" }), null, "transcription"],
  ] as const)("%s", (_, subject, asked, expected) => {
    expect(resolveInitialTab(subject, asked)).toBe(expected);
  });
});

describe("viewer rights", () => {
  it.each([
    ["own meeting", meeting({}), true, "editor"],
    ["shared as reader", meeting({ is_shared: true, permissions: { role: "reader", include_transcript: true, can_edit: false } }), false, "reader"],
    ["shared as editor", meeting({ is_shared: true, permissions: '{"role":"editor"}' as never }), true, "editor"],
    ["shared as reader who may edit", meeting({ is_shared: true, permissions: { role: "reader", include_transcript: false, can_edit: true } }), true, "reader"],
    ["shared without permissions", meeting({ is_shared: true }), false, "reader"],
  ] as const)("%s", (_, subject, edits, highest) => {
    expect(mayEdit(subject)).toBe(edits);
    expect(highestShareRole(subject)).toBe(highest);
  });

  it("gives the reader's defaults for a permission text that does not parse", () => {
    expect(sharePermissionsOf({ permissions: "not json" as never })).toEqual({
      can_view: true,
      can_export: true,
      include_transcript: false,
      role: "reader",
      can_edit: false,
      can_share: false,
      can_regenerate: false,
    });
  });

  it.each([
    ["processing", 3, true],
    ["uploaded", 3, true],
    [undefined, 0, true],
    [undefined, 2, false],
    ["completed", 0, false],
    ["error", 0, false],
  ] as const)("transcript status %s with %i entries under processing: %s", (status, count, expected) => {
    expect(isTranscriptProcessing(meeting({ transcript_status: status }), count)).toBe(expected);
  });
});

describe("speaker names", () => {
  it.each([
    ["speaker_0", "Participant 1"],
    ["SPEAKER_3", "Participant 4"],
    ["spk-2", "Participant 3"],
    ["B", "Participant 2"],
    ["speaker c", "Participant 3"],
    ["4", "Participant 5"],
    ["unknown", "Intervenant"],
    ["unknown_1", "Participant 2"],
    ["Claire", "Claire"],
  ])("genericSpeakerLabel(%s) is %s", (id, label) => {
    expect(genericSpeakerLabel(id)).toBe(label);
  });

  it.each([
    ["speaker_0", true],
    ["Speaker A", true],
    ["speakers", true],
    ["participant-4", true],
    ["Intervenant 2", true],
    ["Locuteur", true],
    ["inconnu_", true],
    ["12", true],
    [" user ", true],
    ["Claire", false],
    ["Speakerine", false],
    ["participant_x", false],
    ["", false],
  ])("isGenericSpeakerName(%j) is %s", (name, expected) => {
    expect(isGenericSpeakerName(name)).toBe(expected);
  });

  it.each([
    [["speaker_0", "speaker_1"], true],
    [["Claire", "Marc"], false],
    [["Claire", "Intervenant 3"], true],
  ])("a transcript of %j needs names: %s", (speakers, expected) => {
    expect(needsSpeakerNames(speakers.map((speaker) => ({ speaker })))).toBe(expected);
  });

  afterEach(() => localStorage.clear());

  it("shows a stored custom name before the generic label, and counts the names given", () => {
    expect(speakerDisplayName("m1", "speaker_1")).toBe("Participant 2");
    rememberSpeakerName("m1", "speaker_1", "Claire");
    rememberSpeakerName("m2", "speaker_0", "Claire");
    expect(speakerDisplayName("m1", "speaker_1")).toBe("Claire");
    expect(hasCustomSpeakerName("m1", "speaker_1")).toBe(true);
    expect(hasCustomSpeakerName("m1", "speaker_0")).toBe(false);
    expect(speakerDisplayName("m1", "speaker_0")).toBe("Participant 1");
    expect(JSON.parse(localStorage.getItem("speaker_suggestions") ?? "")).toEqual({ Claire: 2 });
  });
});

describe("transcript text", () => {
  it("writes entries joined by blank lines, without time stamps, and reads the saved text back", () => {
    const text = formatTranscriptEntries([
      { speaker: "Claire", text: "Bonjour à tous" },
      { speaker: "Marc", text: "Salut : ça va ?" },
    ]);
    expect(text).toBe("Claire: Bonjour à tous\n\nMarc: Salut : ça va ?");
    expect(parseSavedTranscript(text).map((entry) => [entry.speaker, entry.text])).toEqual([
      ["Claire", "Bonjour à tous"],
      ["Marc", "Salut : ça va ?"],
    ]);
  });

  it("reads a piece without a speaker as the first speaker's and drops empty pieces", () => {
    expect(parseSavedTranscript("un texte libre\n\n  \n\nClaire:   \n\nMarc: oui").map((entry) => [entry.speaker, entry.text])).toEqual([
      ["Intervenant 1", "un texte libre"],
      ["Intervenant 1", "Claire:"],
      ["Marc", "oui"],
    ]);
  });

  it("compares search text without accents or case", () => {
    expect(foldForSearch("Éléphant Déjà")).toBe("elephant deja");
  });
});

describe("splitAtCaret", () => {
  const text = "alpha beta gamma";
  it.each([
    ["inside the last word", 13, ["alpha beta", "gamma"]],
    ["inside the first word, nearer the space after", 4, ["alpha", "beta gamma"]],
    ["inside the middle word, nearer the space after", 8, ["alpha beta", "gamma"]],
    ["on a space", 10, ["alpha beta", "gamma"]],
    ["at the very start", 0, null],
    ["at the very end", text.length, ["alpha beta", "gamma"]],
  ] as const)("%s", (_, caret, expected) => {
    expect(splitAtCaret(text, caret)).toEqual(expected);
  });

  it.each([
    ["halfway between two spaces, the space before wins", "ab cde fg", 4, ["ab", "cde fg"]],
    ["a word without spaces, cut at the caret", "bonjour", 3, ["bon", "jour"]],
    ["a cut leaving an empty half", "bonjour ", 8, null],
  ] as const)("%s", (_, subject, caret, expected) => {
    expect(splitAtCaret(subject, caret)).toEqual(expected);
  });
});

describe("undo history", () => {
  it("keeps 15 texts after 20 edits, the first being the opening text", () => {
    let history = startHistory("m1", "ouverture");
    for (let i = 1; i <= 20; i += 1) history = pushText(history, `édition ${String(i)}`);
    expect(history.texts).toHaveLength(15);
    expect(history.texts[0]).toBe("ouverture");
    expect(history.texts[1]).toBe("édition 7");
    expect(currentText(history)).toBe("édition 20");
  });

  it("drops the redo branch on a new text and ignores a text equal to the current one", () => {
    let history = pushText(pushText(startHistory("m1", "a"), "b"), "c");
    history = step(history, -1) ?? history;
    history = step(history, -1) ?? history;
    expect([currentText(history), canUndo(history), canRedo(history)]).toEqual(["a", false, true]);
    expect(step(history, -1)).toBeNull();
    expect(pushText(history, "a")).toBe(history);
    history = pushText(history, "d");
    expect(history.texts).toEqual(["a", "d"]);
    expect(canRedo(history)).toBe(false);
  });

  it("lets a rename drop the opening text once the history is full", () => {
    let history = startHistory("m1", "ouverture");
    for (let i = 1; i <= 14; i += 1) history = pushText(history, `édition ${String(i)}`);
    history = pushRename(history, "renommé");
    expect(history.texts).toHaveLength(15);
    expect(history.texts[0]).toBe("édition 1");
  });
});

describe("row height estimate", () => {
  const entries = [{ speakerId: "a" }, { speakerId: "a" }, { speakerId: "b" }, { speakerId: "c" }];
  it.each([
    [0, false, null, 64],
    [1, false, null, 64],
    [1, true, null, 112],
    [2, true, null, 64 + 40 + 48],
    [3, true, null, 104],
    [1, true, 1, 272],
    [2, true, 1, 64 + 40 + 48 + 40],
  ])("row %i (may edit %s, form under %s) is %i px", (index, canEdit, addFormAfter, height) => {
    expect(estimateRowHeight({ index, entries, canEdit, addFormAfter })).toBe(height);
  });

  it("picks one of the 24 avatars from the meeting and the speaker's rank", () => {
    const url = speakerAvatarUrl("m1", 0);
    expect(url).toMatch(/^\/avatars\/avatar-(\d|1\d|2[0-3])\.png$/);
    expect(speakerAvatarUrl("m1", 0)).toBe(url);
  });
});

describe("generation store", () => {
  it("creates one record a meeting, completes it once, and removes it", () => {
    let clock = 1000;
    const store = createGenerationStore(() => clock).getState;
    store().addGeneration("m1", "Point");
    clock = 2000;
    store().addGeneration("m1", "Autre titre");
    expect(store().getActiveGeneration("m1")).toMatchObject({ meetingTitle: "Point", status: "processing", startedAt: 1000, completedAt: null });
    store().markCompleted("m1");
    clock = 3000;
    store().markCompleted("m1");
    expect(store().getActiveGeneration("m1")).toMatchObject({ status: "completed", completedAt: 2000 });
    expect(store().isAnimationComplete("m1")).toBe(false);
    store().markAnimationDone("m1");
    expect(store().isAnimationComplete("m1")).toBe(true);
    store().removeGeneration("m1");
    expect(store().getActiveGeneration("m1")).toBeUndefined();
    expect(store().isAnimationComplete("m1")).toBe(false);
  });
});

describe("share dialog rules", () => {
  it.each([
    ["a new id", [], [], "  AB12 ", ["AB12"]],
    ["an id typed twice", ["AB12"], [], "AB12", ["AB12"]],
    ["an id of a ticked contact", [], ["CD34"], "CD34", []],
    ["a blank text", ["AB12"], [], "   ", ["AB12"]],
  ])("chips after %s", (_, chips, selected, typed, expected) => {
    expect(addChip(chips, selected, typed)).toEqual(expected);
  });

  it("toggles a contact and sends the ticked contacts before the chips", () => {
    const selected = toggleSelected(toggleSelected(toggleSelected([], "A1"), "B2"), "A1");
    expect(selected).toEqual(["B2"]);
    expect(recipients(selected, ["Z9"])).toEqual(["B2", "Z9"]);
  });

  it("finds contacts by name or share id, in any case", () => {
    const contacts = [
      { id: "1", contact_name: "Claire Dupont", contact_share_id: "abc123" },
      { id: "2", contact_name: "Marc", contact_share_id: "XYZ789" },
    ];
    expect(matchingContacts(contacts, "CLAIRE").map((c) => c.id)).toEqual(["1"]);
    expect(matchingContacts(contacts, "claire").map((c) => c.id)).toEqual(["1"]);
    expect(matchingContacts(contacts, "XYZ").map((c) => c.id)).toEqual(["2"]);
    expect(matchingContacts(contacts, "").map((c) => c.id)).toEqual(["1", "2"]);
  });

  it.each([
    [true, "reader", "reader", false],
    [false, "reader", "reader", true],
    [false, "editor", "editor", false],
    [false, "editor", "reader", true],
  ] as const)("summary %s, chosen %s, cap %s: blocked %s", (hasSummary, chosen, cap, blocked) => {
    expect(isShareBlocked(hasSummary, cappedRole(chosen, cap))).toBe(blocked);
  });

  it.each([
    [0, false, false, false],
    [2, false, false, true],
    [2, true, false, false],
    [2, false, true, false],
  ])("%i recipients, sharing %s, blocked %s: may share %s", (count, sharing, blocked, expected) => {
    expect(canShare(count, sharing, blocked)).toBe(expected);
  });
});
