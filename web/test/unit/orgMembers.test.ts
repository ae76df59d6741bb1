import { describe, expect, it } from "vitest";

import { refusal } from "./support/refusals";

import {
  aggregateMembers,
  cleanError,
  inviteExplanation,
  inviteFailure,
  inviteProblem,
  isOnlyAdmin,
  keptPage,
  membersTexts,
  pageCount,
  roleLabel,
  typedEmail,
  type OrgMember,
} from "../../org-admin/orgMembers";

const row = (user: string, org: string, role: string, extra: Partial<OrgMember> = {}): OrgMember => ({
  user_id: user,
  email: `${user}@exemple.fr`,
  full_name: null,
  organization_id: org,
  organization_name: org.toUpperCase(),
  role,
  ...extra,
});

describe("member aggregation", () => {
  const rows: OrgMember[] = [
    row("u1", "r", "membre", { full_name: "Zoé Martin", joined_at: "2024-03-01T10:00:00Z", minutes_used: 42, nb_meetings: 3 }),
    row("u2", "a", "membre", { full_name: "Émile Roux" }),
    row("u1", "a", "admin", { full_name: "Zoé Martin", joined_at: "2023-01-05T10:00:00Z", minutes_used: 999 }),
    row("u3", "b", "membre", { email: "bruno@exemple.fr" }),
    row("u1", "b", "membre", { full_name: "Zoé Martin", joined_at: null }),
    row("u2", "a", "membre", { full_name: "Émile Roux" }),
    row("u4", "r", "membre", { full_name: "Eric Blanc" }),
  ];
  const people = aggregateMembers(rows);

  it("gives one entry per user, in French order of name, else e-mail", () => {
    expect(people.map((person) => person.userId)).toEqual(["u3", "u2", "u4", "u1"]);
  });

  it("turns three memberships into one row with three chips, the earliest join and the first row's usage", () => {
    const zoe = people.find((person) => person.userId === "u1");
    expect(zoe?.memberships).toEqual([
      { organizationId: "r", organizationName: "R", role: "membre" },
      { organizationId: "a", organizationName: "A", role: "admin" },
      { organizationId: "b", organizationName: "B", role: "membre" },
    ]);
    expect([zoe?.isAdminAnywhere, zoe?.earliestJoinedAt, zoe?.minutesUsed, zoe?.meetings]).toEqual([true, "2023-01-05T10:00:00Z", 42, 3]);
  });

  it("keeps one chip for a repeated row", () => {
    expect(people.find((person) => person.userId === "u2")?.memberships).toHaveLength(1);
  });

  it.each<[string, string, string]>([
    ["u1", "r", "Membre"],
    ["u1", "a", "Admin"],
    ["u1", "zz", "Admin (sous-org)"],
    ["u3", "r", "Sous-org uniquement"],
  ])("%s in %s shows the role %j", (user, org, label) => {
    const person = people.find((candidate) => candidate.userId === user);
    if (!person) throw new Error("missing");
    expect(roleLabel(person, org)).toBe(label);
  });
});

describe("the only-admin rule", () => {
  it.each<[string, OrgMember[], string, string, boolean]>([
    ["the only admin", [row("u1", "r", "admin"), row("u2", "r", "membre")], "r", "u1", true],
    ["one of two admins", [row("u1", "r", "admin"), row("u2", "r", "admin")], "r", "u1", false],
    ["the other of two admins", [row("u1", "r", "admin"), row("u2", "r", "admin")], "r", "u2", false],
    ["an admin whose other admin is elsewhere", [row("u1", "r", "admin"), row("u2", "a", "admin")], "r", "u1", true],
    ["the only admin of a sub-organisation", [row("u1", "r", "admin"), row("u1", "a", "admin"), row("u2", "r", "admin")], "a", "u1", true],
    ["a plain member", [row("u1", "r", "admin"), row("u2", "r", "membre")], "r", "u2", false],
    ["a person listed twice in one organisation", [row("u1", "r", "admin"), row("u1", "r", "admin")], "r", "u1", true],
  ])("demoting %s asks: %s", (_case, rows, org, user, asks) => {
    expect(isOnlyAdmin(rows, org, user)).toBe(asks);
  });
});

describe("invitation and errors", () => {
  it.each<[string, string]>([
    ["  Alice.Dupont@Exemple.FR ", "alice.dupont@exemple.fr"],
    ["bob@exemple.fr", "bob@exemple.fr"],
  ])("the typed e-mail %j is sent as %j", (typed, sent) => {
    expect(typedEmail(typed)).toBe(sent);
  });

  it.each<[string, boolean, string | null]>([
    ["a@b.fr", false, null],
    ["ab.fr", false, "Email invalide."],
    ["", true, "Sélectionne un membre."],
    ["a@b.fr", true, null],
  ])("%j (from the parent: %s) gives %j", (email, fromParent, problem) => {
    expect(inviteProblem(email, fromParent)).toBe(problem);
  });

  it.each<[string, () => unknown, string]>([
    ["a 404", () => refusal(404, { detail: "Not Found" }), "Cet utilisateur n'a pas de compte Vantrel. Il doit s'inscrire d'abord."],
    ["a 404 without a body", () => refusal(404, null), "Cet utilisateur n'a pas de compte Vantrel. Il doit s'inscrire d'abord."],
    ["a 403", () => refusal(403, { detail: "Forbidden" }), "Impossible d'ajouter ce membre. Vérifie tes droits ou réessaie."],
    ["a 500 whose detail names 404", () => refusal(500, { detail: "upstream 404" }), "Cet utilisateur n'a pas de compte Vantrel. Il doit s'inscrire d'abord."],
    ["a text", () => "boom", "Impossible d'ajouter ce membre. Vérifie tes droits ou réessaie."],
  ])("a refused invitation (%s) reads its text", async (_name, make, text) => {
    expect(inviteFailure(await make())).toBe(text);
  });

  it.each<[string, () => unknown, string]>([
    ["a detail led by HTTP and a dash", () => refusal(409, { detail: "HTTP 409 - Déjà membre" }), "Déjà membre"],
    ["a detail led by HTTP and a colon", () => refusal(403, { detail: "HTTP 403: Interdit" }), "Interdit"],
    ["a detail led by the code", () => refusal(404, { detail: "404 - Introuvable" }), "Introuvable"],
    ["a plain detail", () => refusal(429, { detail: "Quota atteint" }), "Quota atteint"],
    ["a detail of the code alone", () => refusal(500, { detail: "HTTP 500 -" }), "Impossible de modifier le rôle."],
    ["a list detail", () => refusal(422, { detail: [{ msg: "role" }] }), "Impossible de modifier le rôle."],
    ["a text body", () => refusal(502, "<html>bad gateway</html>"), "Impossible de modifier le rôle."],
    ["another error", () => new Error("Quota atteint"), "Quota atteint"],
    ["nothing", () => null, "Impossible de modifier le rôle."],
  ])("the failure (%s) shows its text", async (_name, make, text) => {
    expect(cleanError(await make(), "Impossible de modifier le rôle.")).toBe(text);
  });

  it.each<[boolean, boolean, number, string]>([
    [true, true, 0, membersTexts.explainParent],
    [true, false, 2, membersTexts.explainSubEmail],
    [false, false, 0, "Le membre sera ajouté à l'org racine uniquement. Tu pourras lui donner accès aux sous-organisations plus tard."],
    [false, false, 1, "Le membre sera ajouté à l'org racine + 1 sous-organisation cochée."],
    [false, false, 2, "Le membre sera ajouté à l'org racine + 2 sous-organisations cochées."],
  ])("the explanation (sub-org %s, from the parent %s, %i checked)", (isSub, fromParent, checked, text) => {
    expect(inviteExplanation(isSub, fromParent, checked)).toBe(text);
  });
});

describe("pages", () => {
  it.each<[number, number, number, number]>([
    [0, 1, 1, 1],
    [50, 1, 1, 1],
    [51, 2, 2, 2],
    [120, 3, 3, 3],
    [40, 1, 3, 1],
  ])("%i people make %i pages; page %i stays %i", (total, pages, page, kept) => {
    expect(pageCount(total)).toBe(pages);
    expect(keptPage(page, total)).toBe(kept);
  });

  it("counts unique members", () => {
    expect([membersTexts.unique(1), membersTexts.unique(3)]).toEqual(["1 membre unique", "3 membres uniques"]);
    expect(membersTexts.pager(2, 3, 120)).toBe("Page 2 / 3 · 120 membres au total");
  });
});
