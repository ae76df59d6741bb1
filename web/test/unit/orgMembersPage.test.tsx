import { afterEach, describe, expect, it } from "vitest";

import OrgMembersPage from "../../org-admin/OrgMembersPage";
import { currentToasts, dismissToast } from "../../shell/toasts";
import type { OrgMember } from "../../org-admin/orgMembers";
import { buttonNamed, click, showAt, type Shown } from "./support/adminFake";
import { fakeOrgAdmin, typeIn, type Request } from "./support/orgAdminFake";
import { refused } from "./support/refusals";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const member = (user: string, name: string, org: string, role: string): OrgMember => ({
  user_id: user,
  email: `${user}@exemple.fr`,
  full_name: name,
  organization_id: org,
  organization_name: { r: "Groupe", a: "Agence A", b: "Agence B" }[org] ?? org,
  role,
  joined_at: "2024-02-03T09:00:00Z",
  minutes_used: 75,
  nb_meetings: 2,
});

// Zoé belongs to the root and to both agencies (admin of A); Alice is the
// root's only admin; Bruno is A's second admin.
const members = [
  member("u1", "Zoé Martin", "r", "membre"),
  member("u2", "Alice Durand", "r", "admin"),
  member("u1", "Zoé Martin", "a", "admin"),
  member("u3", "Bruno Petit", "a", "admin"),
  member("u1", "Zoé Martin", "b", "membre"),
];
const rootTree = [
  { id: "r", name: "Groupe", parent_organization_id: null, depth: 0 },
  { id: "a", name: "Agence A", parent_organization_id: "r", depth: 1 },
  { id: "b", name: "Agence B", parent_organization_id: "r", depth: 1 },
  { id: "a1", name: "Équipe A1", parent_organization_id: "a", depth: 2 },
];

function answers(request: Request): unknown {
  if (request.method !== "GET") return {};
  if (request.path.startsWith("/api/org/r/members")) return { members };
  if (request.path === "/api/org/r/tree") return { nodes: rootTree };
  if (request.path.startsWith("/api/org/a/members")) return { members: members.filter((row) => row.organization_id === "a") };
  if (request.path === "/api/org/a/tree") return { nodes: [{ id: "a", name: "Agence A", parent_organization_id: "r", depth: 0 }] };
  if (request.path === "/api/org/a/available-members")
    return {
      available_members: [
        { user_id: "u2", email: "alice@exemple.fr", full_name: "Alice Durand", root_role: "admin" },
        { user_id: "u9", email: "Yann@Exemple.fr", full_name: null, root_role: "membre" },
      ],
    };
  return {};
}

let shown: Shown | null = null;
afterEach(() => {
  shown?.unmount();
  shown = null;
  for (const toast of currentToasts()) dismissToast(toast.id);
});

// The page's toasts, from the page's one toast queue.
const toastsOf = (kind: string) =>
  currentToasts()
    .filter((toast) => toast.kind === kind)
    .map((toast) => toast.title);

async function showMembers(orgId = "r", answer = answers) {
  const fake = fakeOrgAdmin(answer);
  shown = await showAt(<OrgMembersPage orgId={orgId} service={fake.service} />, `/org/${orgId}/admin/members`, "/org/:orgId/admin/members");
  return { ...fake, host: shown.host };
}

const rowOf = (host: HTMLElement, user: string): HTMLElement => {
  const found = host.querySelector<HTMLElement>(`tr[data-user-id="${user}"]`);
  if (!found) throw new Error(`no row ${user}`);
  return found;
};

async function runAction(host: HTMLElement, user: string, name: string, action: string) {
  const row = rowOf(host, user);
  await click(buttonNamed(row, `Actions pour ${name}`));
  await click(buttonNamed(row, action));
}

const question = () => document.querySelector("[role=alertdialog]");

describe("the list", () => {
  it("shows a member of the organisation and of two sub-organisations once, with three chips", async () => {
    const { host } = await showMembers();
    expect(host.textContent).toContain("3 membres uniques");
    expect(host.querySelectorAll("tbody tr")).toHaveLength(3);
    const zoe = rowOf(host, "u1");
    expect([...zoe.querySelectorAll(".org-members-chip")].map((chip) => chip.textContent)).toEqual(["Groupe", "Agence A", "Agence B"]);
    expect(zoe.textContent).toContain("Membre");
    expect(rowOf(host, "u3").textContent).toContain("Admin (sous-org)");
    await click(buttonNamed(zoe, "Actions pour Zoé Martin"));
    expect([...zoe.querySelectorAll("[role=menuitem]")].map((item) => item.textContent)).toEqual([
      "Promouvoir admin",
      "Rétrograder en membre — Agence A",
      "Promouvoir admin — Agence B",
      "Retirer de l'organisation",
      "Retirer de Agence A",
      "Retirer de Agence B",
    ]);
  });

  it("reads again with the role filter and without the sub-organisations", async () => {
    const { host, sent } = await showMembers();
    await click(buttonNamed(host, "Admin"));
    const toggle = host.querySelector<HTMLInputElement>("input[role=switch]");
    if (!toggle) throw new Error("no switch");
    await click(toggle);
    expect(sent("GET", "/api/org/r/members").map((request) => request.path)).toEqual([
      "/api/org/r/members?include_descendants=true",
      "/api/org/r/members?include_descendants=true&role=admin",
      "/api/org/r/members?include_descendants=false&role=admin",
    ]);
  });
});

describe("role changes", () => {
  it("asks before demoting the only admin; no leaves him admin, yes demotes him", async () => {
    const { host, sent } = await showMembers();
    await runAction(host, "u2", "Alice Durand", "Rétrograder en membre");
    expect(question()?.textContent).toContain("Attention : c'est le seul admin de cette organisation.");
    expect(sent("PATCH")).toEqual([]);
    await click(buttonNamed(document, "Annuler"));
    expect(question()).toBeNull();
    expect(sent("PATCH")).toEqual([]);

    await runAction(host, "u2", "Alice Durand", "Rétrograder en membre");
    const ask = question();
    if (!ask) throw new Error("no question");
    await click(buttonNamed(ask, "Rétrograder"));
    expect(sent("PATCH")).toEqual([{ method: "PATCH", path: "/api/org/r/members/u2", body: { role: "membre" } }]);
    expect(toastsOf("success")).toEqual(["Rétrogradé en membre."]);
    expect(sent("GET", "/api/org/r/members")).toHaveLength(2);
  });

  it("demotes one of two admins without asking", async () => {
    const { host, sent } = await showMembers();
    await runAction(host, "u1", "Zoé Martin", "Rétrograder en membre — Agence A");
    expect(question()).toBeNull();
    expect(sent("PATCH")).toEqual([{ method: "PATCH", path: "/api/org/a/members/u1", body: { role: "membre" } }]);
  });

  it("shows a refusal without its status", async () => {
    const { host } = await showMembers("r", (request) => {
      if (request.method === "PATCH") return refused(403, { detail: "HTTP 403 - Action réservée" });
      return answers(request);
    });
    await runAction(host, "u1", "Zoé Martin", "Promouvoir admin");
    const [toast] = toastsOf("error");
    expect(toast).toContain("Action réservée");
    expect(toast).not.toContain("HTTP");
  });

  it("asks before a removal from a named organisation", async () => {
    const { host, sent } = await showMembers();
    await runAction(host, "u1", "Zoé Martin", "Retirer de Agence B");
    const ask = question();
    expect(ask?.querySelector("h2")?.textContent).toBe("Retirer Zoé Martin de Agence B ?");
    if (!ask) throw new Error("no question");
    await click(buttonNamed(ask, "Retirer"));
    expect(sent("DELETE")).toEqual([{ method: "DELETE", path: "/api/org/b/members/u1", body: undefined }]);
    expect(host.textContent).toContain("Zoé Martin retiré de l'organisation.");
  });
});

describe("invitations", () => {
  it("sends a typed e-mail in lower case, with the checked sub-organisations", async () => {
    const { host, sent } = await showMembers();
    await click(buttonNamed(host, "Inviter un membre"));
    const dialog = document.querySelector<HTMLElement>("[role=dialog]");
    if (!dialog) throw new Error("no dialog");
    expect(dialog.querySelector("h2")?.textContent).toBe("Inviter un membre");
    expect(dialog.querySelector("[role=tablist]")).toBeNull();
    const boxes = [...dialog.querySelectorAll<HTMLLabelElement>("fieldset label")];
    expect(boxes.map((label) => [label.textContent, label.style.paddingLeft])).toEqual([
      ["Agence A", "0px"],
      ["Équipe A1", "12px"],
      ["Agence B", "0px"],
    ]);
    const email = dialog.querySelector<HTMLInputElement>('input[type="email"]');
    if (!email) throw new Error("no field");
    await typeIn(email, "ab.fr");
    await click(buttonNamed(dialog, "Envoyer l'invitation"));
    expect(dialog.textContent).toContain("Email invalide.");
    expect(sent("POST")).toEqual([]);

    await typeIn(email, "  Nouveau.Membre@Exemple.FR ");
    await click(boxes[1]?.querySelector("input") as HTMLInputElement);
    expect(dialog.textContent).toContain("Le membre sera ajouté à l'org racine + 1 sous-organisation cochée.");
    await click(buttonNamed(dialog, "Envoyer l'invitation"));
    expect(sent("POST")).toEqual([{ method: "POST", path: "/api/org/r/members", body: { email: "nouveau.membre@exemple.fr", role: "membre", sub_org_ids: ["a1"] } }]);
    expect(document.querySelector("[role=dialog]")).toBeNull();
  });

  it("offers the parent organisation's members in a sub-organisation", async () => {
    const { host, sent } = await showMembers("a");
    await click(buttonNamed(host, "Inviter un membre"));
    const dialog = document.querySelector<HTMLElement>("[role=dialog]");
    if (!dialog) throw new Error("no dialog");
    expect(dialog.querySelector("h2")?.textContent).toBe("Ajouter un membre");
    expect([...dialog.querySelectorAll("[role=tab]")].map((tab) => [tab.textContent, tab.getAttribute("aria-selected")])).toEqual([
      ["Depuis l'organisation parente", "true"],
      ["Nouvel email", "false"],
    ]);
    expect(sent("GET", "/api/org/a/available-members")).toHaveLength(1);
    expect(dialog.textContent).toContain("Admin parent");
    await click(buttonNamed(dialog, "Ajouter au groupe"));
    expect(dialog.textContent).toContain("Sélectionne un membre.");

    const search = dialog.querySelector<HTMLInputElement>('input[type="search"]');
    if (!search) throw new Error("no search");
    await typeIn(search, "personne");
    expect(dialog.textContent).toContain("Aucun résultat.");
    await typeIn(search, "alice");
    const alice = [...dialog.querySelectorAll<HTMLButtonElement>(".org-members-invite__list button")][0];
    if (!alice) throw new Error("no line");
    await click(alice);
    expect(dialog.textContent).toContain("Sélectionné : alice@exemple.fr");
    await click(buttonNamed(dialog, "Ajouter au groupe"));
    expect(sent("POST")).toEqual([{ method: "POST", path: "/api/org/a/members", body: { email: "alice@exemple.fr", role: "membre", sub_org_ids: [] } }]);
  });

  it("says that an unknown e-mail has no account", async () => {
    const { host } = await showMembers("a", (request) => {
      if (request.method === "POST") return refused(404, { detail: "Not Found" });
      return answers(request);
    });
    await click(buttonNamed(host, "Inviter un membre"));
    const dialog = document.querySelector<HTMLElement>("[role=dialog]");
    if (!dialog) throw new Error("no dialog");
    await click(buttonNamed(dialog, "Nouvel email"));
    const email = dialog.querySelector<HTMLInputElement>('input[type="email"]');
    if (!email) throw new Error("no field");
    await typeIn(email, "inconnu@exemple.fr");
    await click(buttonNamed(dialog, "Envoyer l'invitation"));
    expect(dialog.textContent).toContain("Cet utilisateur n'a pas de compte Vantrel. Il doit s'inscrire d'abord.");
  });
});

it("says so when the members cannot be read", async () => {
  const { host } = await showMembers("r", (request) => {
    if (request.path.includes("/members")) return refused(500, { detail: "Internal Server Error" });
    return answers(request);
  });
  expect(host.textContent).toContain("Impossible de charger la liste des membres.");
});
