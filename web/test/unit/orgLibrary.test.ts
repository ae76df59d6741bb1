import { describe, expect, it } from "vitest";

import type { OrgMember } from "../../data/orgAdminService";
import { dictionaryTexts, entriesOf, mergedEntries, type DictionaryEntry } from "../../org-admin/orgLibraryDictionary";
import {
  folderBody,
  folderMembers,
  foldersTexts,
  folderSummary,
  isOwnFolderEvent,
  preselectedAccess,
  saveFailureText,
  shareAccess,
  toggledAccess,
  type FolderShareRow,
} from "../../org-admin/orgLibraryFolders";
import { shownTemplates, switchReducer, templateSummary, type OrgTemplate, type SwitchEvent, type SwitchState } from "../../org-admin/orgLibraryTemplates";
import { refusal } from "./support/refusals";

const row = (user: string | number, org: string, role: string): OrgMember => ({ user_id: user, email: `${String(user)}@exemple.fr`, organization_id: org, organization_name: org.toUpperCase(), role });

describe("the folder dialog's members and their preselection", () => {
  const members = folderMembers([row("u1", "root", "admin"), row("u2", "root", "membre"), row(3, "sub", "membre"), row("u2", "sub", "admin")], "root");

  it("lists each user once, with his row of the organisation in context", () => {
    expect(members.map((member) => [member.userId, member.organizationName, member.isAdmin])).toEqual([
      ["u1", "ROOT", true],
      ["u2", "ROOT", false],
      ["3", "SUB", false],
    ]);
    // A user met first in a sub-organisation takes the organisation's row when it comes.
    expect(folderMembers([row("u9", "sub", "membre"), row("u9", "root", "admin")], "root")[0]).toMatchObject({ organizationName: "ROOT", isAdmin: true });
  });

  const share = (user: string | number, role: string | null, is_active?: boolean): FolderShareRow => ({ shared_with_user_id: user, role, is_active });
  it.each<[string, FolderShareRow[] | null, Record<string, string>]>([
    ["a new folder selects everyone, the admins with admin", null, { u1: "admin", u2: "write", "3": "write" }],
    ["a folder without any share selects everyone", [], { u1: "admin", u2: "write", "3": "write" }],
    ["a folder whose only share is inactive selects nobody", [share("u2", "reader", false)], {}],
    ["active shares give their mapped access, inactive ones nothing", [share("u1", "reader", true), share(3, "contributor"), share("u2", "admin", false)], { u1: "read", "3": "write" }],
    ["an admin share stays admin, an unknown role gives write", [share("u2", "admin", true), share("u1", "owner", true)], { u2: "admin", u1: "write" }],
    ["a share of someone no longer listed is kept", [share("gone", "reader", true)], { gone: "read" }],
  ])("%s", (_name, shares, expected) => {
    expect(preselectedAccess(members, shares)).toEqual(expected);
  });

  it.each([
    ["reader", "read"],
    ["contributor", "write"],
    ["admin", "admin"],
    [null, "write"],
    ["owner", "write"],
  ] as const)("a share's role %s is the access %s", (role, level) => {
    expect(shareAccess(role)).toBe(level);
  });

  it("checking a member gives write, unchecking removes him", () => {
    const checked = toggledAccess({ u1: "admin" }, "u2");
    expect(checked).toEqual({ u1: "admin", u2: "write" });
    expect(toggledAccess(checked, "u1")).toEqual({ u2: "write" });
  });
});

describe("the folder form and the page's texts", () => {
  it("sends the trimmed name, a blank description as null, and the access when it is known", () => {
    const form = { name: "  Projets  ", description: "   ", color: "#10b981", icon: "star" };
    expect(folderBody(form, { u1: "read" })).toEqual({ name: "Projets", description: null, color: "#10b981", icon: "star", member_access: { u1: "read" } });
    // An access that could not be read is not sent (an edit would take it from everyone).
    expect(folderBody({ ...form, description: " Clients " }, null)).toEqual({ name: "Projets", description: "Clients", color: "#10b981", icon: "star" });
  });

  it.each<[string, () => unknown, string]>([
    ["a 400 with a text body", () => refusal(400, "bad"), "Données invalides."],
    ["a 400 with a JSON detail", () => refusal(400, { detail: "Nom trop long" }), "Données invalides."],
    ["a 422 whose detail names 400", () => refusal(422, { detail: "HTTP 400" }), "Données invalides."],
    ["a 500 without a body", () => refusal(500, null), "Échec de l’enregistrement."],
    ["a 409", () => refusal(409, { detail: "Nom déjà pris" }), "Échec de l’enregistrement."],
    ["nothing", () => null, "Échec de l’enregistrement."],
  ])("a save failure (%s) reads its text", async (_name, make, text) => {
    expect(saveFailureText(await make())).toBe(text);
  });

  it.each([
    [{ type: "folder.updated", org_id: "root" }, true],
    [{ type: "folder.deleted", org_id: "root" }, true],
    [{ type: "folder.updated", org_id: "other" }, false],
    [{ type: "folder.updated" }, false],
    [{ type: "meeting.updated", org_id: "root" }, false],
    [{ type: "folders", org_id: "root" }, false],
  ])("the event %j concerns the page: %s", (event, expected) => {
    expect(isOwnFolderEvent(event, "root")).toBe(expected);
  });

  it.each([
    [[], "0 dossier · 0 réunion"],
    [[{ id: 1, meeting_count: 1 }], "1 dossier · 1 réunion"],
    [[{ id: 1, meeting_count: 2 }, { id: 2 }], "2 dossiers · 2 réunions"],
  ])("counts %j as %s", (folders, text) => {
    expect(folderSummary(folders)).toBe(text);
  });

  it("says how many meetings stay with their owners", () => {
    expect(foldersTexts.deleteBody(1)).toContain("Les 1 réunion qu'il contient reste disponibles");
    expect(foldersTexts.deleteBody(3)).toContain("Les 3 réunions qu'il contient restent disponibles");
    expect(foldersTexts.membersCount(2, 5)).toBe("(2 / 5 sélectionnés)");
  });
});

describe("the template switches", () => {
  const templates: OrgTemplate[] = [
    { id: "a", name: "Compte rendu", description: "Réunion client", is_assigned: true },
    { id: "b", name: "Point hebdo", is_assigned: false },
    { id: 3, name: "Entretien", description: null },
  ];
  const start: SwitchState = { templates, running: {} };
  const offered = (state: SwitchState) => state.templates.filter((template) => template.is_assigned === true).map((template) => String(template.id));

  it.each<[string, SwitchEvent[], string[], string[]]>([
    ["a flip shows the new state at once", [{ kind: "flip", id: "b" }], ["a", "b"], ["b"]],
    [
      "a failure returns the switch to its place",
      [
        { kind: "flip", id: "a" },
        { kind: "failed", id: "a" },
      ],
      ["a"],
      [],
    ],
    [
      "a success keeps the new state",
      [
        { kind: "flip", id: "3" },
        { kind: "done", id: "3" },
      ],
      ["a", "3"],
      [],
    ],
    [
      "a failure puts back that switch only",
      [
        { kind: "flip", id: "a" },
        { kind: "flip", id: "b" },
        { kind: "failed", id: "a" },
      ],
      ["a", "b"],
      ["b"],
    ],
    [
      "a switch whose call runs does not move",
      [
        { kind: "flip", id: "b" },
        { kind: "flip", id: "b" },
      ],
      ["a", "b"],
      ["b"],
    ],
    [
      "a late answer after a new read changes nothing",
      [
        { kind: "flip", id: "b" },
        { kind: "loaded", templates },
        { kind: "failed", id: "b" },
      ],
      ["a"],
      [],
    ],
    ["an unknown template changes nothing", [{ kind: "flip", id: "zz" }], ["a"], []],
  ])("%s", (_name, events, expectedOffered, expectedRunning) => {
    const end = events.reduce(switchReducer, start);
    expect(offered(end)).toEqual(expectedOffered);
    expect(Object.keys(end.running)).toEqual(expectedRunning);
  });

  it.each([
    ["", "all", ["a", "b", "3"]],
    ["", "active", ["a"]],
    ["", "available", ["b", "3"]],
    ["CLIENT", "all", ["a"]],
    ["hebdo", "active", []],
    ["  entre ", "available", ["3"]],
  ] as const)("the search %j with the filter %s shows %j", (search, filter, ids) => {
    expect(shownTemplates(templates, search, filter).map((template) => String(template.id))).toEqual(ids);
  });

  it("counts the offered and the others", () => {
    expect(templateSummary(templates)).toBe("1 actif · 2 disponibles");
    expect(templateSummary([])).toBe("0 actif · 0 disponible");
  });
});

describe("the dictionary's chips", () => {
  const listed: DictionaryEntry[] = [
    { id: "w2", word: "RGPD" },
    { id: 1, word: "ACME" },
  ];
  it.each<[string, DictionaryEntry, string[]]>([
    ["a new entry goes first", { id: "w3", word: "BizDev" }, ["w3:BizDev", "w2:RGPD", "1:ACME"]],
    ["an entry already listed takes its own place", { id: "1", word: "ACME" }, ["w2:RGPD", "1:ACME"]],
    ["an entry coming back changed replaces the listed one", { id: "w2", word: "RGPD (UE)" }, ["w2:RGPD (UE)", "1:ACME"]],
  ])("%s", (_name, added, expected) => {
    expect(mergedEntries(listed, added).map((entry) => `${String(entry.id)}:${entry.word}`)).toEqual(expected);
  });

  it("adding the same word twice shows one chip", () => {
    const once = mergedEntries(listed, { id: "w9", word: "NDA" });
    expect(mergedEntries(once, { id: "w9", word: "NDA" }).filter((entry) => entry.word === "NDA")).toHaveLength(1);
  });

  it("reads the entries holding an id and a word only", () => {
    expect(entriesOf({ entries: [{ id: "a", word: "x" }, { id: "", word: "y" }, { word: "z" }, null, { id: 2, word: 3 }] })).toEqual([{ id: "a", word: "x" }]);
    expect(entriesOf(null)).toEqual([]);
  });

  it.each([
    [0, "0 mot actif"],
    [1, "1 mot actif"],
    [2, "2 mots actifs"],
  ])("counts %i as %s", (n, text) => {
    expect(dictionaryTexts.count(n)).toBe(text);
  });
});
