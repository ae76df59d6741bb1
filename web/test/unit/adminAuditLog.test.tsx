import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import AuditLog from "../../admin/operations/AuditLog";
import { auditMatches, type AuditEvent } from "../../admin/operations/operations";
import { installMockBridge, removeMockBridge } from "../mock-bridge/install";
import { buttonNamed, click, fakeAdminService, settle, showAt, typeInto, type Shown } from "./support/adminFake";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const queryOf = (path: unknown) => Object.fromEntries(new URL(String(path), "https://x").searchParams);

it.each([
  ["LEA@", true],
  ["user.delete", true],
  ["bilan", true],
  ["marc", false],
  ["  ", true],
])("the search %j matches: %s", (text, matches) => {
  expect(auditMatches({ id: 1, occurred_at: "", actor_email: "lea@x.fr", event_type: "user.delete", target_label: "Bilan Q3" }, text)).toBe(matches);
});

describe("the audit log", () => {
  let shown: Shown | null = null;
  beforeEach(() => installMockBridge());
  afterEach(() => {
    shown?.unmount();
    shown = null;
    removeMockBridge();
  });
  const host = () => {
    if (!shown) throw new Error("not shown");
    return shown.host;
  };
  const events: AuditEvent[] = [
    {
      id: 1,
      occurred_at: new Date(Date.now() - 90 * 60_000).toISOString(),
      severity: "critical",
      actor_user_id: 4,
      actor_email: "lea@x.fr",
      event_type: "meeting.delete",
      target_type: "meeting",
      target_label: "Bilan",
    },
    {
      id: 2,
      occurred_at: new Date(Date.now() - 10_000).toISOString(),
      actor_role: "service",
      event_type: "user.update",
      target_type: "user",
      target_id: 9,
      target_label: "marc@x.fr",
      ip_address: "10.0.0.1",
    },
    { id: 3, occurred_at: new Date().toISOString(), event_type: "login" },
  ];
  async function open(overrides: Parameters<typeof fakeAdminService>[1] = {}) {
    const fake = fakeAdminService([], { audit: () => Promise.resolve({ events, total: 120 }), auditEventTypes: () => Promise.resolve({ event_types: ["login"] }), ...overrides });
    shown = await showAt(<AuditLog service={fake.service} />, "/admin");
    await settle();
    return fake;
  }
  const rowsText = () => [...host().querySelectorAll("tbody tr")].map((row) => [...row.querySelectorAll("td")].map((cell) => cell.textContent.trim()));

  it("shows ages, actors and targets, and searches within the page without asking again", async () => {
    const fake = await open();
    expect(rowsText()).toEqual([
      ["⛔ il y a 1h", "lea@x.fr", "meeting.delete", "Bilan (meeting)", "—", "critique"],
      ["ℹ️ à l'instant", "service", "user.update", "marc@x.fr", "10.0.0.1", "info"],
      ["ℹ️ à l'instant", "système", "login", "—", "—", "info"],
    ]);
    expect(host().textContent).toContain("Page 1 sur 3 — 120 events");
    const reads = fake.named("audit").length;
    const search = host().querySelector<HTMLInputElement>('input[placeholder="Email, action, cible…"]');
    await act(async () => {
      if (search) typeInto(search, "LEA");
      await Promise.resolve();
    });
    expect(rowsText()).toHaveLength(1);
    expect(fake.named("audit")).toHaveLength(reads);
  });

  it("Tout sends no days, and a filter change returns to the first page", async () => {
    const fake = await open();
    await click(buttonNamed(host(), "Suivant"));
    expect(queryOf(fake.named("audit").at(-1)?.args[0]).offset).toBe("50");
    const window = host().querySelector("select");
    await act(async () => {
      if (window) {
        window.value = "all";
        window.dispatchEvent(new Event("change", { bubbles: true }));
      }
      await Promise.resolve();
    });
    await settle();
    expect(queryOf(fake.named("audit").at(-1)?.args[0])).toEqual({ limit: "50", offset: "0" });
  });

  it("a failed read tells how to set the log up", async () => {
    await open({ audit: () => Promise.reject(new Error("500")) });
    expect(host().querySelector('[role="alert"]')?.textContent).toContain("Impossible de charger l'audit log.");
  });
});
