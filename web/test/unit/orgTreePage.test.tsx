import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";

import OrgTreePage from "../../org-admin/OrgTreePage";
import type { OrgTreeNode } from "../../org-admin/orgTree";
import { buttonNamed, click, settle, showAt, type Shown } from "./support/adminFake";
import { dragEvent, fakeOrgAdmin, keyDown, typeIn, type Request } from "./support/orgAdminFake";
import { refused } from "./support/refusals";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const nodes: OrgTreeNode[] = [
  { id: "r", name: "Racine Groupe", organization_code: "ROOT", parent_organization_id: null, depth: 0, member_count: 12, minutes_30d: 300 },
  { id: "a", name: "Alpha", organization_code: "A1", parent_organization_id: "r", depth: 1, member_count: 4, minutes_30d: 90 },
  { id: "b", name: "Beta", organization_code: "B2", parent_organization_id: "r", depth: 1 },
  { id: "g", name: "Gamma", organization_code: "GRAND-7", parent_organization_id: "a", depth: 2 },
];

const answers = (request: Request): unknown => {
  if (request.method === "GET" && request.path === "/api/org/r/tree") return { nodes };
  return {};
};

let shown: Shown | null = null;
afterEach(() => {
  shown?.unmount();
  shown = null;
});

async function showTree(answer = answers) {
  const fake = fakeOrgAdmin(answer);
  shown = await showAt(<OrgTreePage orgId="r" service={fake.service} />, "/org/r/admin/tree", "/org/:orgId/admin/tree");
  return { ...fake, host: shown.host };
}

const card = (host: HTMLElement, id: string): HTMLElement => {
  const found = host.querySelector<HTMLElement>(`.org-tree-card[data-node-id="${id}"]`);
  if (!found) throw new Error(`no card ${id}`);
  return found;
};

async function drop(host: HTMLElement, from: string, onto: string) {
  await dragEvent(card(host, from), "dragstart");
  await dragEvent(card(host, onto), "dragover");
  await dragEvent(card(host, onto), "drop");
  await settle();
}

const question = (host: HTMLElement) => host.ownerDocument.querySelector("[role=alertdialog]");

describe("moving a node by dragging", () => {
  it("refuses a drop on its own descendant at once: nothing asked, nothing sent", async () => {
    const { host, sent } = await showTree();
    expect(card(host, "a").getAttribute("draggable")).toBe("true");
    expect(card(host, "r").getAttribute("draggable")).toBe("false");
    await drop(host, "a", "g");
    expect(question(host)).toBeNull();
    expect(sent("PATCH")).toEqual([]);
    expect(host.querySelector("[role=alert]")?.textContent).toContain("Déplacement refusé (cycle détecté ou permission).");
  });

  it.each([
    ["itself", "g", "g"],
    ["its current parent", "g", "a"],
  ])("does nothing on %s", async (_case, from, onto) => {
    const { host, sent } = await showTree();
    await drop(host, from, onto);
    expect(question(host)).toBeNull();
    expect(host.querySelector("[role=alert]")).toBeNull();
    expect(sent("PATCH")).toEqual([]);
  });

  it("asks first elsewhere; no sends nothing, yes sends the new parent and reads the tree again", async () => {
    const { host, sent } = await showTree();
    await drop(host, "g", "b");
    expect(question(host)?.textContent).toContain("Déplacer « Gamma » sous « Beta » ?");
    await click(buttonNamed(document, "Annuler"));
    expect(question(host)).toBeNull();
    expect(sent("PATCH")).toEqual([]);

    await drop(host, "g", "b");
    await click(buttonNamed(document, "Déplacer"));
    expect(sent("PATCH")).toEqual([{ method: "PATCH", path: "/api/org/g", body: { parent_organization_id: "b" } }]);
    expect(sent("GET", "/api/org/r/tree")).toHaveLength(2);
  });

  it("shows the refusal's message when the backend refuses the move", async () => {
    const { host } = await showTree((request) => {
      if (request.method === "PATCH") throw new Error("Cycle interdit");
      return answers(request);
    });
    await drop(host, "g", "b");
    await click(buttonNamed(document, "Déplacer"));
    expect(host.querySelector("[role=alert]")?.textContent).toContain("Cycle interdit");
  });
});

describe("search and views", () => {
  it("keeps the ancestors of what it finds, in the chart and in the list", async () => {
    const { host } = await showTree();
    expect(host.textContent).toContain("Hiérarchie — 4 nœuds");
    const field = host.querySelector<HTMLInputElement>('input[type="search"]');
    if (!field) throw new Error("no search field");
    await typeIn(field, "grand-7");
    await settle();
    expect([...host.querySelectorAll(".org-tree-card")].map((element) => element.getAttribute("data-node-id"))).toEqual(["r", "a", "g"]);
    expect(host.textContent).toContain("Hiérarchie — 4 nœuds · 1 résultat");
    await click(buttonNamed(host, "Vue liste"));
    expect([...host.querySelectorAll(".org-tree-list__row")].map((element) => element.getAttribute("data-node-id"))).toEqual(["r", "a", "g"]);
    await typeIn(field, "zzz");
    await settle();
    expect(host.textContent).toContain("Aucun résultat pour « zzz »");
  });
});

describe("the keyboard in the list view", () => {
  it("opens a row with Enter and works the node menu without a pointer", async () => {
    const { host, sent } = await showTree();
    await click(buttonNamed(host, "Vue liste"));
    const row = host.querySelector<HTMLElement>('.org-tree-list__row[data-node-id="a"]');
    if (!row) throw new Error("no row");
    row.focus();
    await keyDown(row, "Enter");
    await settle();
    const panel = host.querySelector("aside.org-tree-panel");
    expect(panel?.querySelector("h2")?.textContent).toBe("Alpha");
    expect(panel?.textContent).toContain("1h 30min");

    const menuButton = buttonNamed(row, "Menu de Alpha");
    await click(menuButton);
    expect(menuButton.getAttribute("aria-expanded")).toBe("true");
    const items = [...row.querySelectorAll<HTMLButtonElement>("[role=menuitem]")];
    expect(items.map((item) => item.textContent)).toEqual(["Créer une sous-organisation", "Modifier (nom, logo, couleur)", "Supprimer"]);
    expect(document.activeElement).toBe(items[0]);
    await keyDown(document.activeElement as Element, "ArrowDown");
    expect(document.activeElement).toBe(items[1]);
    await keyDown(document.activeElement as Element, "Escape");
    expect(row.querySelector("[role=menu]")).toBeNull();
    expect(document.activeElement).toBe(menuButton);

    await click(menuButton);
    await keyDown(document.activeElement as Element, "End");
    await click(document.activeElement as Element);
    const ask = question(host);
    expect(ask?.querySelector("h2")?.textContent).toBe("Supprimer « Alpha » ?");
    expect(ask?.textContent).toContain("Cette action est irréversible.");
    expect(ask?.textContent).toContain("⚠️ 1 sous-organisation deviendront racines après suppression de leur parent.");
    if (!ask) throw new Error("no question");
    await click(buttonNamed(ask, "Supprimer"));
    expect(sent("DELETE")).toEqual([{ method: "DELETE", path: "/api/org/a", body: undefined }]);
  });

  it("offers no deletion of the drawing's root", async () => {
    const { host } = await showTree();
    await click(buttonNamed(host, "Vue liste"));
    const row = host.querySelector<HTMLElement>('.org-tree-list__row[data-node-id="r"]');
    if (!row) throw new Error("no row");
    await click(buttonNamed(row, "Menu de Racine Groupe"));
    expect([...row.querySelectorAll("[role=menuitem]")].map((item) => item.textContent)).toEqual(["Créer une sous-organisation", "Modifier (nom, logo, couleur)"]);
  });
});

describe("creation", () => {
  it("refuses a one-letter name, and sends no five-digit colour", async () => {
    const { host, sent } = await showTree();
    await click(buttonNamed(host, "Nouvelle sous-organisation"));
    const dialog = document.querySelector<HTMLElement>("[role=dialog]");
    expect(dialog?.querySelector("h2")?.textContent).toBe("Nouvelle sous-organisation dans « Racine Groupe »");
    const [name] = [...(dialog?.querySelectorAll<HTMLInputElement>('input[type="text"]') ?? [])];
    const colour = dialog?.querySelector<HTMLInputElement>('input[aria-label="Couleur (texte)"]');
    if (!dialog || !name || !colour) throw new Error("no form");
    await typeIn(name, " V ");
    await settle();
    await click(buttonNamed(dialog, "Créer"));
    expect(dialog.textContent).toContain("Le nom doit faire au moins 2 caractères.");
    expect(sent("POST")).toEqual([]);

    await typeIn(name, "  Ventes Sud ");
    await typeIn(colour, "#abcde");
    await settle();
    await click(buttonNamed(dialog, "Créer"));
    expect(sent("POST")).toEqual([{ method: "POST", path: "/api/org/r/sub-organizations", body: { name: "Ventes Sud" } }]);
    expect(document.querySelector("[role=dialog]")).toBeNull();
    expect(sent("GET", "/api/org/r/tree")).toHaveLength(2);
  });
});

it("says so when the tree cannot be read", async () => {
  const { host } = await showTree(() => refused(500, { detail: "Internal Server Error" }));
  expect(host.textContent).toContain("Impossible de charger l'arborescence.");
});

describe("the edit", () => {
  async function openEdit() {
    const fake = await showTree();
    await click(buttonNamed(fake.host, "Vue liste"));
    const row = fake.host.querySelector<HTMLElement>('.org-tree-list__row[data-node-id="b"]');
    if (!row) throw new Error("no row");
    await click(buttonNamed(row, "Menu de Beta"));
    await click(buttonNamed(row, "Modifier (nom, logo, couleur)"));
    const dialog = document.querySelector<HTMLElement>("[role=dialog]");
    const picker = dialog?.querySelector<HTMLInputElement>('input[type="file"]');
    if (!dialog || !picker) throw new Error("no edit form");
    return { ...fake, dialog, picker };
  }

  async function pick(picker: HTMLInputElement, file: File) {
    Object.defineProperty(picker, "files", { configurable: true, value: [file] });
    await act(async () => {
      picker.dispatchEvent(new Event("change", { bubbles: true }));
      await Promise.resolve();
    });
    await settle();
  }

  it("refuses a file that is not an image and uploads an image at once, then reads the tree again", async () => {
    const { dialog, picker, sent } = await openEdit();
    await pick(picker, new File(["%PDF"], "a.pdf", { type: "application/pdf" }));
    expect(dialog.textContent).toContain("Le fichier doit être une image.");
    expect(sent("POST")).toEqual([]);
    await pick(picker, new File([new Uint8Array(8)], "logo.png", { type: "image/png" }));
    expect(sent("POST").map((request) => request.path)).toEqual(["/api/org/b/logo"]);
    expect(sent("GET", "/api/org/r/tree")).toHaveLength(2);
  });

  it("saves the trimmed name and sends an invalid colour as none", async () => {
    const { dialog, sent } = await openEdit();
    const name = dialog.querySelector<HTMLInputElement>('label input[type="text"]');
    const colour = dialog.querySelector<HTMLInputElement>('input[aria-label="Couleur (texte)"]');
    if (!name || !colour) throw new Error("no fields");
    await typeIn(name, "  Beta Nord ");
    await typeIn(colour, "#12345");
    await click(buttonNamed(dialog, "Enregistrer"));
    expect(sent("PATCH")).toEqual([{ method: "PATCH", path: "/api/org/b", body: { name: "Beta Nord", brand_color: null } }]);
  });
});

describe("the chart's cards", () => {
  it("select the one in context and open another organisation's administration, by click or Enter", async () => {
    const { host } = await showTree();
    expect(card(host, "r").textContent).toContain("Ici");
    expect(card(host, "r").textContent).toContain("12 · 300 min");
    await keyDown(card(host, "r"), "Enter");
    expect(host.querySelector("aside.org-tree-panel h2")?.textContent).toBe("Racine Groupe");
    expect(host.querySelector("aside.org-tree-panel")?.textContent).not.toContain("Ouvrir le contexte admin");
    await keyDown(card(host, "a"), "Enter");
    expect(shown?.router.state.location.pathname).toBe("/org/a/admin");
  });
});
