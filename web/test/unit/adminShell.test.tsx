import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { createMemoryRouter, RouterProvider } from "react-router";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { AdminRoute } from "../../admin/AdminRoute";
import { AskDialog } from "../../ui/AskDialog";
import { draggedWidth, installColumnResize, MIN_COLUMN_PX } from "../../admin/common/columnResize";
import { lastSevenDays, overviewAlerts, overviewDuration } from "../../admin/operations/overview";
import { getAdminBackPath, queryForSelection, sectionOf, selectionFromQuery, selectSection, SECTIONS, TAB_IDS, type Selection } from "../../admin/sections";
import { resetSessionForTests, setSessionToken } from "../../shell/session";
import { installMockBridge, removeMockBridge } from "../mock-bridge/install";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const USERS: Selection = { tab: "users", subtab: "transcription" };

describe("the address", () => {
  it.each<[string, Selection | null, string]>([
    ["tab=logs", { tab: "logs", subtab: "transcription" }, "system"],
    ["tab=meetings_admin", { tab: "meetings_admin", subtab: "transcription" }, "meetings"],
    ["tab=org_quotas", { tab: "org_quotas", subtab: "transcription" }, "organizations"],
    ["tab=security", { tab: "security", subtab: "transcription" }, "security"],
    ["tab=actions&subtab=word_boost", { tab: "actions", subtab: "word_boost" }, "config"],
    ["tab=actions&subtab=organizations", { tab: "actions", subtab: "organizations" }, "organizations"],
    ["tab=actions&subtab=nothing", { tab: "actions", subtab: "transcription" }, "system"],
    ["tab=nothing", null, "users"],
    ["tab=users", null, "users"],
    ["", null, "users"],
  ])("%s selects %j in the section %s", (query, selection, section) => {
    const chosen = selectionFromQuery(new URLSearchParams(query), USERS);
    expect(chosen).toEqual(selection);
    const shown = chosen ?? USERS;
    expect(sectionOf(shown.tab, shown.subtab).id).toBe(section);
  });

  it("restores every tab id from the address", () => {
    for (const tab of TAB_IDS) {
      const chosen = selectionFromQuery(new URLSearchParams({ tab }), { tab: tab === "users" ? "queue" : "users", subtab: "emails" });
      expect(chosen?.tab).toBe(tab);
      const shown = chosen ?? USERS;
      // Every tab is shown inside a section that lists it (security is its own).
      const section = sectionOf(shown.tab, shown.subtab);
      expect(tab === "security" || tab === "actions" || section.tabs.includes(tab)).toBe(true);
    }
  });

  it.each<[string, Selection, string | null]>([
    ["tab=users&x=1", { tab: "logs", subtab: "emails" }, "tab=logs&x=1"],
    ["tab=actions&subtab=emails", { tab: "queue", subtab: "emails" }, "tab=queue"],
    ["tab=queue", { tab: "actions", subtab: "word_boost" }, "tab=actions&subtab=word_boost"],
    ["tab=actions&subtab=emails", { tab: "actions", subtab: "transcription" }, "tab=actions&subtab=transcription"],
    ["tab=queue", { tab: "queue", subtab: "emails" }, null],
  ])("%s rewritten for %j: %s", (query, selection, rewritten) => {
    expect(queryForSelection(new URLSearchParams(query), selection)?.toString() ?? null).toBe(rewritten);
  });

  it("a section opens on its first tab; the security section is its own tab", () => {
    expect(SECTIONS.map((section) => selectSection(section, "emails"))).toEqual([
      { tab: "statistics", subtab: "emails" },
      { tab: "users", subtab: "emails" },
      { tab: "org_quotas", subtab: "emails" },
      { tab: "meetings_admin", subtab: "emails" },
      { tab: "security", subtab: "emails" },
      { tab: "queue", subtab: "emails" },
      { tab: "onboarding_emails", subtab: "emails" },
    ]);
  });

  it.each([
    [{ from: "/admin?tab=logs" }, "/admin?tab=logs"],
    [{ from: "/admin/users/4" }, "/admin/users/4"],
    [{ from: "/meetings" }, "/admin"],
    [{ from: 3 }, "/admin"],
    [null, "/admin"],
    ["/admin/x", "/admin"],
  ])("the back path of %j is %s", (state, path) => {
    expect(getAdminBackPath(state)).toBe(path);
  });
});

describe("the overview", () => {
  const stats = (pending: number, failed: number, online: number) => ({ users: { total: 4, online }, transcriptions: { completed: 1, pending, failed } });
  it.each([
    ["pending 11, failed 0", stats(11, 0, 2), [["warning", "11 transcriptions en file d'attente"]]],
    ["pending 10, nobody online", stats(10, 0, 0), [["info", "Aucun utilisateur en ligne actuellement"]]],
    ["one failure", stats(0, 1, 1), [["critical", "1 transcription en erreur — vérifier providers"]]],
    [
      "everything at once",
      stats(12, 3, 0),
      [
        ["critical", "3 transcriptions en erreur — vérifier providers"],
        ["warning", "12 transcriptions en file d'attente"],
        ["info", "Aucun utilisateur en ligne actuellement"],
      ],
    ],
    ["a failed read", null, []],
  ])("%s", (_name, figures, lines) => {
    expect(overviewAlerts(figures).map((line) => [line.tone, line.text])).toEqual(lines);
  });

  it.each([
    [0, "0h"],
    [undefined, "0h"],
    [59, "0min"],
    [3599, "59min"],
    [3600 * 2 + 60 * 5, "2h 5min"],
    [3600 * 1234, "1\u202f234h 0min"],
  ])("%s s reads %s", (seconds, text) => {
    expect(overviewDuration(seconds)).toBe(text);
  });

  it("merges the two series by date and keeps the last seven", () => {
    const registrations = ["01", "02", "03", "04", "05", "06", "07", "08"].map((day, index) => ({ date: `2026-03-${day}`, count: index }));
    const meetings = [
      { date: "2026-03-09", count: 5 },
      { date: "2026-03-04", count: 2 },
    ];
    expect(lastSevenDays(registrations, meetings)).toEqual([
      { date: "2026-03-03", registrations: 2, meetings: 0 },
      { date: "2026-03-04", registrations: 3, meetings: 2 },
      { date: "2026-03-05", registrations: 4, meetings: 0 },
      { date: "2026-03-06", registrations: 5, meetings: 0 },
      { date: "2026-03-07", registrations: 6, meetings: 0 },
      { date: "2026-03-08", registrations: 7, meetings: 0 },
      { date: "2026-03-09", registrations: 0, meetings: 5 },
    ]);
  });
});

describe("column resizing", () => {
  let remove: () => void = () => undefined;
  afterEach(() => {
    remove();
    document.body.innerHTML = "";
  });

  function table(): HTMLTableCellElement[] {
    document.body.innerHTML = '<div class="admin-tight"><table><thead><tr><th>A</th><th>B</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table></div>';
    const cells = [...document.querySelectorAll("th")];
    cells.forEach((cell, index) => {
      const left = index * 200;
      cell.getBoundingClientRect = () => ({ left, right: left + 200, width: 200, top: 0, bottom: 20, height: 20, x: left, y: 0, toJSON: () => ({}) });
    });
    return cells;
  }
  const mouse = (target: EventTarget, type: string, clientX: number) => target.dispatchEvent(new MouseEvent(type, { clientX, button: 0, bubbles: true, cancelable: true }));

  it.each([
    [200, 60, 260],
    [200, -400, MIN_COLUMN_PX],
    [80, -40, MIN_COLUMN_PX],
    [80, -30, 50],
    [80, -29, 51],
  ])("from %s px moved %s px gives %s px", (start, move, width) => {
    expect(draggedWidth(start, 100, 100 + move)).toBe(width);
  });

  it("a drag near the right edge of a cell widens it, never under 50 px; the last cell of a row does not move", () => {
    const [first, last] = table() as [HTMLTableCellElement, HTMLTableCellElement];
    remove = installColumnResize();
    expect(document.body.dataset.adminResizeHookActive).toBe("1");

    mouse(first, "mousemove", 195);
    expect(first.style.cursor).toBe("col-resize");
    mouse(first, "mousedown", 195);
    expect(document.body.style.cursor).toBe("col-resize");
    mouse(document, "mousemove", 255);
    expect(first.style.width).toBe("260px");
    mouse(document, "mousemove", -500);
    expect(first.style.width).toBe("50px");
    mouse(document, "mouseup", -500);
    expect(document.body.style.cursor).toBe("");

    mouse(last, "mousemove", 395);
    expect(last.style.cursor).toBe("");
    mouse(last, "mousedown", 395);
    mouse(document, "mousemove", 100);
    mouse(document, "mouseup", 100);
    expect(last.style.width).toBe("");

    // Away from the edge nothing starts.
    mouse(first, "mousedown", 100);
    expect(document.body.style.cursor).toBe("");

    remove();
    remove = () => undefined;
    expect(document.body.dataset.adminResizeHookActive).toBeUndefined();
  });
});

describe("pages", () => {
  let root: Root | undefined;
  let host: HTMLElement;
  beforeEach(() => {
    installMockBridge();
    host = document.createElement("div");
    document.body.append(host);
  });
  afterEach(() => {
    act(() => root?.unmount());
    root = undefined;
    host.remove();
    removeMockBridge();
    resetSessionForTests();
  });

  async function render(element: React.ReactElement, path = "/admin"): Promise<ReturnType<typeof createMemoryRouter>> {
    const router = createMemoryRouter(
      [
        { path: "/admin", element },
        { path: "/auth", element: <p>sign-in</p> },
      ],
      { initialEntries: [path] },
    );
    root = createRoot(host);
    await act(async () => {
      root?.render(<RouterProvider router={router} />);
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    return router;
  }

  it.each([
    ["alice@example.fr", true],
    ["ALICE@EXAMPLE.FR", true],
    ["bob@example.fr", false],
  ])("the guard lets %s in: %s", async (email, admin) => {
    await setSessionToken("token");
    await render(
      <AdminRoute listText=" Alice@Example.FR , carol@example.fr" verify={() => Promise.resolve(true)} readProfile={() => Promise.resolve({ email })}>
        <p>inside</p>
      </AdminRoute>,
    );
    expect(host.textContent).toBe(admin ? "inside" : "Accès refusé. Cette page est réservée aux administrateurs.");
  });

  it("the guard refuses an invalid session or a failed profile read, and sends a page without a session to sign in", async () => {
    await setSessionToken("token");
    await render(
      <AdminRoute listText="alice@example.fr" verify={() => Promise.resolve(false)} readProfile={() => Promise.resolve({ email: "alice@example.fr" })}>
        <p>inside</p>
      </AdminRoute>,
    );
    expect(host.textContent).toContain("Accès refusé");
    act(() => root?.unmount());
    await render(
      <AdminRoute listText="alice@example.fr" verify={() => Promise.resolve(true)} readProfile={() => Promise.reject(new Error("down"))}>
        <p>inside</p>
      </AdminRoute>,
    );
    expect(host.textContent).toContain("Accès refusé");
    act(() => root?.unmount());
    resetSessionForTests();
    const router = await render(
      <AdminRoute listText="alice@example.fr">
        <p>inside</p>
      </AdminRoute>,
    );
    expect(router.state.location.pathname).toBe("/auth");
    expect((router.state.location.state as { from?: { pathname?: string } }).from?.pathname).toBe("/admin");
  });

  it("the question keeps the keyboard inside, and Escape answers no", async () => {
    const answers: string[] = [];
    const opener = document.createElement("button");
    document.body.append(opener);
    opener.focus();
    await render(
      <AskDialog open title="Vider ?" yesLabel="Oui" noLabel="Non" onYes={() => answers.push("yes")} onNo={() => answers.push("no")}>
        <p>Sûr ?</p>
      </AskDialog>,
    );
    const dialog = document.querySelector('[role="alertdialog"]');
    expect(dialog?.getAttribute("aria-modal")).toBe("true");
    const buttons = [...(dialog?.querySelectorAll("button") ?? [])];
    expect(buttons.map((button) => button.textContent)).toEqual(["Non", "Oui"]);
    expect(document.activeElement).toBe(buttons[0]);
    // Tab past the last button comes back to the first.
    buttons[1]?.focus();
    await act(async () => {
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true }));
      await Promise.resolve();
    });
    expect(document.activeElement).toBe(buttons[0]);
    await act(async () => {
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
      await Promise.resolve();
    });
    expect(answers).toEqual(["no"]);
    act(() => root?.unmount());
    root = undefined;
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });
});

it("the back office asks its questions itself, never through the browser's own boxes", () => {
  const folder = join(dirname(fileURLToPath(import.meta.url)), "../../admin");
  const sources = readdirSync(folder, { recursive: true, encoding: "utf8" }).filter((name) => /\.(ts|tsx)$/.test(name));
  expect(sources.length).toBeGreaterThan(50);
  const asking = sources.filter((name) => /\b(window\s*\.\s*)?(confirm|alert|prompt)\s*\(/.test(readFileSync(join(folder, name), "utf8")));
  expect(asking).toEqual([]);
});
