import { expect, it } from "vitest";

import type { FolderRecord } from "../../data/folderService";
import { folderBreadcrumb, folderMeetings, folderRights, subFoldersOf, topLevelFolders } from "../../data/folderRules";
import { folderDateLabel, folderDurationLabel, nextFolderName, shareIdToSend, typedShareId } from "../../folders/folderLabels";

const f = (id: string, parent_id?: string | null): FolderRecord => ({ id, name: id, parent_id });
const ids = (folders: FolderRecord[]) => folders.map((folder) => folder.id);

// Each world: the folders, the ones at the top level, and per folder its
// breadcrumb and sub-folders.
it.each([
  ["a plain tree", [f("a"), f("b", "a"), f("c", "b")], ["a"], { c: ["a", "b", "c"], b: ["a", "b"] }, { a: ["b"], b: ["c"] }],
  ["a blank parent is none", [f("a", " "), f("b", "")], ["a", "b"], { a: ["a"] }, {}],
  ["a shared sub-folder without its parent", [f("s", "hidden"), f("t", "s")], ["s"], { s: ["s"], t: ["s", "t"] }, { s: ["t"] }],
  ["a two-folder cycle", [f("a", "b"), f("b", "a")], ["a", "b"], { a: ["a"], b: ["b"] }, { a: [], b: [] }],
  ["a folder below a cycle", [f("a", "b"), f("b", "a"), f("c", "a")], ["a", "b"], { c: ["a", "c"] }, { a: ["c"] }],
  ["a folder that is its own parent", [f("a", "a"), f("b", "a")], ["a"], { a: ["a"], b: ["a", "b"] }, { a: ["b"] }],
  ["a deep chain under a missing parent", [f("x", "gone"), f("a", "x"), f("b", "a")], ["x"], { b: ["x", "a", "b"] }, { x: ["a"] }],
  ["numeric ids compare as text", [{ id: 1 as unknown as string }, { id: "2", parent_id: 1 as unknown as string }], [1], { "2": ["1", "2"] }, { "1": ["2"] }],
] as const)("%s", (_name, folders, top, crumbs, children) => {
  expect(ids(topLevelFolders(folders))).toEqual(top);
  for (const [open, chain] of Object.entries(crumbs)) expect(ids(folderBreadcrumb(folders, open)).map(String)).toEqual(chain);
  for (const [parent, inside] of Object.entries(children)) expect(ids(subFoldersOf(folders, parent))).toEqual(inside);
});

it.each([
  ["own folder", { is_shared: false }, { rename: true, share: true, addMeetings: true, removeMeetings: true, delete: true, createSubFolder: true, removeFromMySpace: false }],
  ["own folder without the flag", {}, { rename: true, share: true, addMeetings: true, removeMeetings: true, delete: true, createSubFolder: true, removeFromMySpace: false }],
  [
    "shared, every flag true",
    { is_shared: true, my_permissions: { can_rename: true, can_share: true, can_add_meetings: true, can_remove_meetings: true } },
    { rename: true, share: true, addMeetings: true, removeMeetings: true, delete: false, createSubFolder: false, removeFromMySpace: true },
  ],
  [
    "shared, truthy flags that are not true",
    { is_shared: true, my_permissions: { can_rename: "true", can_share: 1, can_add_meetings: true } as never },
    { rename: false, share: false, addMeetings: true, removeMeetings: false, delete: false, createSubFolder: false, removeFromMySpace: true },
  ],
  [
    "shared without permissions",
    { is_shared: true, my_permissions: null },
    { rename: false, share: false, addMeetings: false, removeMeetings: false, delete: false, createSubFolder: false, removeFromMySpace: true },
  ],
  [
    "is_shared that is only truthy",
    { is_shared: "yes" as never },
    { rename: true, share: true, addMeetings: true, removeMeetings: true, delete: true, createSubFolder: true, removeFromMySpace: false },
  ],
] as const)("rights: %s", (_name, folder, rights) => {
  expect(folderRights(folder)).toEqual(rights);
});

it("lists a meeting listed twice once, titled as in the user's own list", () => {
  const entries = [
    { meeting_id: "m1", title: "Ancien titre" },
    { meeting_id: "m2", title: "Deux" },
    { meeting_id: "m1", title: "Doublon" },
  ];
  expect(folderMeetings(entries, new Map([["m1", "Nouveau titre"]]))).toEqual([
    { meeting_id: "m1", title: "Nouveau titre" },
    { meeting_id: "m2", title: "Deux" },
  ]);
  expect(folderMeetings(undefined, new Map())).toEqual([]);
});

const NOW = Date.parse("2026-03-10T12:00:00Z");
it.each([
  [null, ""],
  ["", ""],
  ["pas une date", ""],
  ["2026-03-10T08:00:00Z", "Aujourd'hui"],
  ["2026-03-09T11:00:00Z", "Hier"],
  ["2026-03-04T12:00:00Z", "Il y a 6 j"],
  ["2026-03-03T12:00:00Z", "3 mars 2026"],
])("date %s reads %j", (value, label) => {
  expect(folderDateLabel(value, NOW)).toBe(label);
});

it.each([
  [undefined, "0 min"],
  [0, "0 min"],
  [-5, "0 min"],
  [59, "0 min"],
  [61, "1 min"],
  [3599, "59 min"],
  [3600, "1h"],
  [3660 + 59, "1h 1min"],
  [7200 + 600, "2h 10min"],
])("duration %s reads %j", (seconds, label) => {
  expect(folderDurationLabel(seconds)).toBe(label);
});

it("cuts the name at 50 characters and warns once per crossing", () => {
  const x49 = "x".repeat(49);
  expect(nextFolderName(x49, `${x49}y`)).toEqual({ name: `${x49}y`, reachedLimit: true });
  expect(nextFolderName(`${x49}y`, `${x49}yz`)).toEqual({ name: `${x49}y`, reachedLimit: false });
  expect(nextFolderName(x49, `${x49}yz`)).toEqual({ name: `${x49}y`, reachedLimit: true });
  expect(nextFolderName("", "é".repeat(60)).name).toHaveLength(50);
  expect(nextFolderName("a", "ab")).toEqual({ name: "ab", reachedLimit: false });
});

it.each([
  ["CONTACT", "xyz", "CONTACT"],
  [null, " abc ", "abc"],
  [undefined, "   ", null],
  ["", "", null],
])("contact %j and typed %j send %j", (contact, typed, sent) => {
  expect(shareIdToSend(contact, typed)).toBe(sent);
});

it("upper-cases the typed share id and cuts it at six", () => {
  expect(typedShareId("abc123def")).toBe("ABC123");
});
