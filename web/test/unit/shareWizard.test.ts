import { expect, it } from "vitest";

import type { FolderRecord, Meeting } from "../../data";
import {
  completedMeetings,
  folderLine,
  matchesQuery,
  meetingLine,
  organizationPermissions,
  ownFolders,
  runShare,
  selectionLabel,
  type SharePlan,
  type ShareCalls,
} from "../../shares/shareWizardRules";

it.each([
  { role: "reader", transcript: false, want: { can_view: true, can_export: false, include_transcript: false } },
  { role: "reader", transcript: true, want: { can_view: true, can_export: false, include_transcript: true } },
  { role: "editor", transcript: false, want: { can_view: true, can_export: true, include_transcript: false } },
] as const)("an organisation share as $role (transcript $transcript) allows export only to an editor", ({ role, transcript, want }) => {
  expect(organizationPermissions(role, transcript)).toEqual(want);
});

function recorder(failOn: string | null = null) {
  const calls: unknown[][] = [];
  const record =
    (name: string) =>
    (...args: unknown[]) => {
      calls.push([name, ...args]);
      return args[0] === failOn ? Promise.reject(new Error("refusé")) : Promise.resolve();
    };
  const service: ShareCalls = { shareMeeting: record("meeting"), shareMeetingWithOrganization: record("organization"), shareFolder: record("folder") };
  return { calls, service };
}

const plan = (patch: Partial<SharePlan>): SharePlan => ({
  target: { kind: "contact", shareId: "PAUL42" },
  kind: "meeting",
  meetingIds: ["m2", "m1"],
  folderIds: ["f1"],
  meetingRole: "reader",
  folderRole: "contributor",
  includeTranscript: true,
  ...patch,
});
const READER = { can_view: true, can_export: false, include_transcript: true };

it.each([
  {
    name: "meetings to an organisation, in selection order",
    plan: plan({ target: { kind: "organization", organizationId: "o1" } }),
    failOn: null,
    calls: [
      ["organization", "m2", "o1", READER],
      ["organization", "m1", "o1", READER],
    ],
    result: null,
  },
  {
    name: "an organisation that refuses the first stops there",
    plan: plan({ target: { kind: "organization", organizationId: "o1" } }),
    failOn: "m2",
    calls: [["organization", "m2", "o1", READER]],
    result: "Impossible de partager avec l'organisation. Vérifiez votre connexion et vos droits.",
  },
  {
    name: "meetings to a contact with the role and the transcript",
    plan: plan({ meetingRole: "editor" }),
    failOn: null,
    calls: [
      ["meeting", "m2", "PAUL42", "editor", true],
      ["meeting", "m1", "PAUL42", "editor", true],
    ],
    result: null,
  },
  { name: "folders to a contact with their role", plan: plan({ kind: "folder" }), failOn: null, calls: [["folder", "f1", "PAUL42", "contributor"]], result: null },
  {
    name: "a contact without a share id gets nothing",
    plan: plan({ kind: "folder", target: { kind: "contact", shareId: null } }),
    failOn: null,
    calls: [],
    result: "Ce contact ne peut pas recevoir de partage. Vérifiez qu'il est bien inscrit sur la plateforme.",
  },
  {
    name: "a contact refusing a meeting",
    plan: plan({}),
    failOn: "m1",
    calls: [
      ["meeting", "m2", "PAUL42", "reader", true],
      ["meeting", "m1", "PAUL42", "reader", true],
    ],
    result: "Impossible de partager avec ce contact. Vérifiez votre connexion.",
  },
])("sharing: $name", async ({ plan: shared, failOn, calls, result }) => {
  const { calls: made, service } = recorder(failOn);
  expect(await runShare(shared, service)).toBe(result);
  expect(made).toEqual(calls);
});

it("offers only meetings with a summary and only folders of one's own, and filters by name", () => {
  const meetings = [{ id: "1", summary_status: "completed" }, { id: "2", summary_status: "processing" }, { id: "3" }] as Meeting[];
  expect(completedMeetings(meetings).map((m) => m.id)).toEqual(["1"]);
  const folders = [
    { id: "a", name: "A" },
    { id: "b", name: "B", is_shared: true },
    { id: "c", name: "C", is_shared: false },
  ] as FolderRecord[];
  expect(ownFolders(folders).map((f) => f.id)).toEqual(["a", "c"]);
  expect([matchesQuery("  COMI ", "Comité"), matchesQuery("", null), matchesQuery("x", null)]).toEqual([true, true, false]);
});

it("writes the rows' lines and the selection counts", () => {
  const now = Date.UTC(2026, 0, 1, 12);
  const meeting = { id: "1", created_at: new Date(now - 2 * 3_600_000).toISOString(), duration_seconds: 1_830, participants: 1 } as Meeting;
  expect(meetingLine(meeting, now)).toBe("il y a 2 h · 30 min · 1 participant");
  expect(meetingLine({ id: "2", speakers_count: 3 }, now)).toBe("0 min · 3 participants");
  const folders = [
    { id: "p", name: "P", meeting_count: 4 },
    { id: "c1", name: "C1", parent_id: "p", meeting_count: 1 },
    { id: "c2", name: "C2", parent_id: "p" },
  ] as FolderRecord[];
  expect(folders.map((folder) => folderLine(folder, folders))).toEqual(["4 réunions · 2 sous-dossiers", "1 réunion", "0 réunion"]);
  expect([selectionLabel("meeting", 1), selectionLabel("meeting", 3), selectionLabel("folder", 1), selectionLabel("folder", 2)]).toEqual([
    "1 réunion sélectionnée",
    "3 réunions sélectionnées",
    "1 dossier sélectionné",
    "2 dossiers sélectionnés",
  ]);
});
