import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { OrgAdminService } from "../../data/orgAdminService";
import type { SupportTicket, SupportTicketService } from "../../data/supportTicketService";
import OrgAlertsPage from "../../org-admin/OrgAlertsPage";
import OrgAnalyticsPage from "../../org-admin/OrgAnalyticsPage";
import OrgAuditPage from "../../org-admin/OrgAuditPage";
import OrgSupportPage from "../../org-admin/OrgSupportPage";
import type { ServerEvent } from "../../shell/serverEvents";
import { installMockBridge, removeMockBridge, type InstalledBridge } from "../mock-bridge/install";
import { buttonNamed, click, settle, showAt, typeInto, waitUntil, type Shown } from "./support/adminFake";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The page's server events, delivered by hand.
const serverEvents = vi.hoisted(() => ({ handler: null as ((event: ServerEvent) => void) | null }));
vi.mock("../../shell/useServerEvents", () => ({
  useServerEvents: (handler: (event: ServerEvent) => void) => {
    serverEvents.handler = handler;
  },
  invalidateSseConnection: () => undefined,
}));

interface Call {
  name: string;
  args: unknown[];
}

// A service answering from the given functions, recording every call.
type Answers = Record<string, (...args: never[]) => Promise<unknown>>;

function recorder(answers: Answers): { service: object; named(name: string): Call[] } {
  const calls: Call[] = [];
  const service = new Proxy(
    {},
    {
      get:
        (_target, name: string) =>
        (...args: unknown[]) => {
          calls.push({ name, args });
          const answer = answers[name] as ((...args: unknown[]) => Promise<unknown>) | undefined;
          return answer ? answer(...args) : Promise.resolve({});
        },
    },
  );
  return { service, named: (name) => calls.filter((call) => call.name === name) };
}

const fakeOrg = (answers: Answers) => {
  const made = recorder(answers);
  return { ...made, service: made.service as OrgAdminService };
};

const fakeTickets = (answers: Answers) => {
  const made = recorder(answers);
  return { ...made, service: made.service as SupportTicketService };
};

let shown: Shown | null = null;
let bridge: InstalledBridge;
beforeEach(() => {
  bridge = installMockBridge();
  serverEvents.handler = null;
});
afterEach(() => {
  shown?.unmount();
  shown = null;
  removeMockBridge();
});
const host = () => {
  if (!shown) throw new Error("not shown");
  return shown.host;
};
const text = () => host().textContent;
const hasButton = (name: string) => [...host().querySelectorAll("button")].some((button) => button.textContent.trim() === name);

const ORG = "org-1";
const minutesAgo = (n: number) => new Date(Date.now() - n * 60_000).toISOString();

describe("the journal", () => {
  const events = (count: number, from = 0) =>
    Array.from({ length: count }, (_, index) => ({
      id: `e${from + index}`,
      created_at: minutesAgo(5),
      actor_email: `user${from + index}@x.fr`,
      action: "member.removed",
      organization_name: "Acme",
    }));

  it("reads pages of fifty and offers the next one only while more exist", async () => {
    const audit = fakeOrg({
      getOrgAuditLog: (_id: never, options: never) => {
        const offset = (options as { offset: number }).offset;
        return Promise.resolve(offset === 0 ? { events: events(50), has_more: true } : { events: events(50, 50), has_more: false });
      },
    });
    shown = await showAt(<OrgAuditPage orgId={ORG} service={audit.service} />, "/org", "/org");
    await waitUntil(() => text().includes("Page 1"));
    expect(audit.named("getOrgAuditLog")[0]?.args).toEqual([ORG, { limit: 50, offset: 0, action: undefined, includeDescendants: true }]);
    expect(text()).toContain("Page 1 · 50 événements affichés");
    expect(buttonNamed(host(), "Suivant →").disabled).toBe(false);
    expect(buttonNamed(host(), "← Précédent").disabled).toBe(true);

    await click(buttonNamed(host(), "Suivant →"));
    await waitUntil(() => text().includes("Page 2"));
    expect(audit.named("getOrgAuditLog")[1]?.args[1]).toMatchObject({ limit: 50, offset: 50 });
    expect(text()).toContain("user99@x.fr");
    expect(buttonNamed(host(), "Suivant →").disabled).toBe(true);
  });

  it("a first page of exactly fifty without more shows no pager", async () => {
    const audit = fakeOrg({ getOrgAuditLog: () => Promise.resolve({ events: events(50), has_more: false }) });
    shown = await showAt(<OrgAuditPage orgId={ORG} service={audit.service} />, "/org", "/org");
    await waitUntil(() => text().includes("user49@x.fr"));
    expect(hasButton("Suivant →")).toBe(false);
    expect(text()).not.toContain("Page 1");
  });

  it("a family change goes back to page 1 and sends the prefix; the switch sends include_descendants", async () => {
    const audit = fakeOrg({ getOrgAuditLog: () => Promise.resolve({ events: events(50), has_more: true }) });
    shown = await showAt(<OrgAuditPage orgId={ORG} service={audit.service} />, "/org", "/org");
    await waitUntil(() => text().includes("Page 1"));
    await click(buttonNamed(host(), "Suivant →"));
    await waitUntil(() => text().includes("Page 2"));
    await click(buttonNamed(host(), "Dossiers"));
    await waitUntil(() => text().includes("Page 1"));
    expect(audit.named("getOrgAuditLog").at(-1)?.args[1]).toEqual({ limit: 50, offset: 0, action: "folder.", includeDescendants: true });
    const toggle = host().querySelector<HTMLInputElement>('input[role="switch"]');
    if (!toggle) throw new Error("no switch");
    await click(toggle);
    expect(audit.named("getOrgAuditLog").at(-1)?.args[1]).toMatchObject({ action: "folder.", includeDescendants: false });
  });

  it("shows 'admin → ?' for a role change without the new role, and the system as actor", async () => {
    const audit = fakeOrg({
      getOrgAuditLog: () =>
        Promise.resolve({
          events: [{ id: 1, created_at: minutesAgo(90), action: "member.role_changed", metadata: { previous_role: "admin" }, organization_name: "Nord", ip_address: "10.0.0.2" }],
          has_more: false,
        }),
    });
    shown = await showAt(<OrgAuditPage orgId={ORG} service={audit.service} />, "/org", "/org");
    await waitUntil(() => text().includes("Rôle modifié"));
    const row = host().querySelector(".org-activity__event")?.textContent ?? "";
    expect(row).toContain("Système");
    expect(row).toContain("— Rôle modifié");
    expect(row).toContain("admin → ?");
    expect(row).toContain("Dans Nord");
    expect(row).toContain("il y a 2h");
    expect(row).toContain("10.0.0.2");
  });

  it("exports the events shown through the save dialog: the mark, CR LF and the inert '=cmd'", async () => {
    bridge.desktop.answer("plugin:dialog|save", () => "/home/lea/audit.csv");
    bridge.desktop.answer("plugin:fs|write_file", () => null);
    const audit = fakeOrg({
      getOrgAuditLog: () =>
        Promise.resolve({
          events: [
            {
              id: 1,
              created_at: "2026-03-04T10:00:00Z",
              actor_email: "cmd@x.fr",
              actor_full_name: "=cmd",
              action: "member.invited",
              organization_name: "Acme, Nord",
              target_type: "user",
              target_id: 7,
              metadata: { email: "a@b.fr" },
            },
            { id: 2, created_at: "2026-03-05T10:00:00Z", actor_email: "marc@x.fr", action: "logo.changed", organization_name: "Acme" },
          ],
          has_more: false,
        }),
    });
    shown = await showAt(<OrgAuditPage orgId={ORG} service={audit.service} />, "/org", "/org");
    await waitUntil(() => text().includes("marc@x.fr"));
    // The search narrows what is shown, and so what is exported.
    const search = host().querySelector<HTMLInputElement>('input[type="search"]');
    if (!search) throw new Error("no search");
    await act(async () => {
      typeInto(search, "CMD@");
      await Promise.resolve();
    });
    await click(buttonNamed(host(), "Exporter CSV"));
    await waitUntil(() => bridge.desktop.callsOf("plugin:fs|write_file").length > 0);

    const save = bridge.desktop.callsOf("plugin:dialog|save")[0]?.args as { options: { defaultPath: string } };
    expect(save.options.defaultPath).toMatch(/^vantrel-audit-\d{4}-\d{2}-\d{2}\.csv$/);
    const data = (bridge.desktop.callsOf("plugin:fs|write_file")[0]?.args as { data: string }).data;
    const bytes = Uint8Array.from(atob(data), (char) => char.charCodeAt(0));
    expect([...bytes.slice(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    expect(new TextDecoder().decode(bytes.slice(3))).toBe(
      "created_at,actor_email,actor_full_name,action,organization_name,target_type,target_id,metadata\r\n" +
        '2026-03-04T10:00:00Z,cmd@x.fr,\'=cmd,member.invited,"Acme, Nord",user,7,"{""email"":""a@b.fr""}"',
    );
  });

  it("the export is off with no event shown, and a failed read says so", async () => {
    const empty = fakeOrg({ getOrgAuditLog: () => Promise.resolve({ events: [], has_more: false }) });
    shown = await showAt(<OrgAuditPage orgId={ORG} service={empty.service} />, "/org", "/org");
    await waitUntil(() => text().includes("Aucune activité tracée pour le moment."));
    expect(buttonNamed(host(), "Exporter CSV").disabled).toBe(true);
    shown.unmount();
    const failing = fakeOrg({ getOrgAuditLog: () => Promise.reject(new Error("500")) });
    shown = await showAt(<OrgAuditPage orgId={ORG} service={failing.service} />, "/org", "/org");
    await waitUntil(() => host().querySelector('[role="alert"]') !== null);
    expect(host().querySelector('[role="alert"]')?.textContent).toBe("Impossible de charger le journal.");
  });
});

describe("the metrics", () => {
  const points = Array.from({ length: 10 }, (_, index) => ({ date: `2026-03-${String(index + 1).padStart(2, "0")}`, value: index + 1 }));
  const breakdown = [
    { org_id: "o1", org_name: "Acme", depth: 0, nb_members: 4, nb_meetings: 9, total_minutes: 120, failures: 1 },
    { org_id: "o2", org_name: "Nord", depth: 1, nb_members: 2, nb_meetings: 3, total_minutes: 30, failures: 0 },
  ];

  it("reads series and breakdown together, labels every second day and the last, and reads again on a change", async () => {
    const service = fakeOrg({ getOrgMetricsTimeseries: () => Promise.resolve({ points }), getOrgMetricsBreakdown: () => Promise.resolve({ breakdown }) });
    shown = await showAt(<OrgAnalyticsPage orgId={ORG} service={service.service} />, "/org", "/org");
    await waitUntil(() => host().querySelector("svg") !== null);
    expect(service.named("getOrgMetricsTimeseries")[0]?.args).toEqual([ORG, "minutes", 30]);
    expect(service.named("getOrgMetricsBreakdown")[0]?.args).toEqual([ORG, 30]);
    expect([...host().querySelectorAll(".org-activity__date")].map((label) => label.textContent)).toEqual(["1 mars", "3 mars", "5 mars", "7 mars", "9 mars", "10 mars"]);
    expect(host().querySelectorAll("circle")).toHaveLength(10);
    expect(host().querySelector("circle title")?.textContent).toBe("2026-03-01 — 1");
    expect([...host().querySelectorAll(".org-activity__figure strong")].map((figure) => figure.textContent)).toEqual(["55 min", "6 min", "10 min"]);
    expect(text()).toContain("Minutes — 30 derniers jours");
    expect(host().querySelector("tbody tr")?.textContent).toContain("Acme (racine)");
    await click(buttonNamed(host(), "Échecs"));
    await waitUntil(() => service.named("getOrgMetricsTimeseries").length === 2);
    expect(service.named("getOrgMetricsTimeseries")[1]?.args).toEqual([ORG, "failures", 30]);
  });

  it("a failed read says so", async () => {
    const service = fakeOrg({ getOrgMetricsTimeseries: () => Promise.resolve({ points }), getOrgMetricsBreakdown: () => Promise.reject(new Error("500")) });
    shown = await showAt(<OrgAnalyticsPage orgId={ORG} service={service.service} />, "/org", "/org");
    await waitUntil(() => host().querySelector('[role="alert"]') !== null);
    expect(host().querySelector('[role="alert"]')?.textContent).toBe("Impossible de charger les métriques.");
  });
});

describe("the alerts", () => {
  const alerts = [
    { id: "a1", source: "persisted", is_read: false, severity: "warning", type: "quota_warning", title: "Pack bientôt épuisé", occurred_at: minutesAgo(3) },
    { id: "a2", source: "live", is_read: false, severity: "error", type: "transcription_failed", title: "Transcription en échec", occurred_at: minutesAgo(0) },
    { id: "a3", source: "persisted", is_read: false, severity: "error", type: "quota_exceeded", title: "Pack dépassé !", occurred_at: minutesAgo(60 * 30) },
  ];
  const row = (id: string) => host().querySelector(`[data-alert="${id}"]`);

  it("reads a hundred alerts with descendants; a live one has no dot and no read action", async () => {
    const service = fakeOrg({ getOrgAlerts: () => Promise.resolve({ alerts }) });
    shown = await showAt(<OrgAlertsPage orgId={ORG} service={service.service} />, "/org", "/org");
    await waitUntil(() => row("a1") !== null);
    expect(service.named("getOrgAlerts")[0]?.args).toEqual([ORG, { days: 30, limit: 100, includeDescendants: true }]);
    expect(text()).toContain("2 non lues");
    expect(row("a2")?.textContent).toContain("Live");
    expect(row("a2")?.querySelector('[aria-label="Non lue"]')).toBeNull();
    expect(row("a2")?.querySelector("button")).toBeNull();
    expect(row("a1")?.querySelector('[aria-label="Non lue"]')).not.toBeNull();
    expect(row("a3")?.textContent).toContain("il y a 1j");
  });

  it("the Quotas filter keeps quota_warning and not quota_exceeded", async () => {
    const service = fakeOrg({ getOrgAlerts: () => Promise.resolve({ alerts }) });
    shown = await showAt(<OrgAlertsPage orgId={ORG} service={service.service} />, "/org", "/org");
    await waitUntil(() => row("a1") !== null);
    await click(buttonNamed(host(), "Quotas"));
    expect([row("a1"), row("a2"), row("a3")].map((found) => found !== null)).toEqual([true, false, false]);
  });

  it("marks read at once and unread again when the call fails", async () => {
    let refuse: (error: Error) => void = () => undefined;
    const service = fakeOrg({
      getOrgAlerts: () => Promise.resolve({ alerts }),
      markOrgAlertRead: () => new Promise((_resolve, reject) => (refuse = reject)),
    });
    shown = await showAt(<OrgAlertsPage orgId={ORG} service={service.service} />, "/org", "/org");
    await waitUntil(() => row("a1") !== null);
    const mark = row("a1")?.querySelector("button");
    if (!mark) throw new Error("no mark button");
    await click(mark);
    expect(service.named("markOrgAlertRead")[0]?.args).toEqual([ORG, "a1"]);
    expect(row("a1")?.querySelector('[aria-label="Non lue"]')).toBeNull();
    expect(text()).toContain("1 non lue");
    await act(async () => {
      refuse(new Error("500"));
      await Promise.resolve();
    });
    await settle();
    expect(row("a1")?.querySelector('[aria-label="Non lue"]')).not.toBeNull();
    expect(text()).toContain("2 non lues");
  });

  it("mark all sends the call and reads the alerts again", async () => {
    const service = fakeOrg({ getOrgAlerts: () => Promise.resolve({ alerts }) });
    shown = await showAt(<OrgAlertsPage orgId={ORG} service={service.service} />, "/org", "/org");
    await waitUntil(() => row("a1") !== null);
    await click(buttonNamed(host(), "Tout marquer comme lu"));
    await waitUntil(() => service.named("getOrgAlerts").length === 2);
    expect(service.named("markAllOrgAlertsRead")[0]?.args).toEqual([ORG]);
  });
});

describe("the support page", () => {
  const tickets: SupportTicket[] = [
    { id: "t1", title: "Export bloqué", status: "closed", last_message_preview: "Merci", org_has_unread: true },
    { id: "t2", title: "Question facture", status: "open", last_message_preview: "Bonjour" },
  ];
  const detail = (id: string): SupportTicket => ({ ...(tickets.find((ticket) => ticket.id === id) ?? { id }), messages: [{ id: "m1", author_role: "super_admin", body: "Réglé." }] });
  const ticketService = (overrides: Record<string, (...args: never[]) => Promise<unknown>> = {}) =>
    fakeTickets({
      listOrgTickets: () => Promise.resolve(tickets),
      getOrgTicket: (_org: never, id: never) => Promise.resolve(detail(id)),
      ...overrides,
    });
  const composer = () => host().querySelector(".ticket-thread__composer textarea");

  it("a closed ticket from the address shows its thread without a composer, and clears its unread mark", async () => {
    const service = ticketService();
    shown = await showAt(<OrgSupportPage orgId={ORG} service={service.service} />, "/org?ticket=t1", "/org");
    await waitUntil(() => text().includes("Ce ticket est fermé."));
    expect(service.named("getOrgTicket")[0]?.args).toEqual([ORG, "t1"]);
    expect(composer()).toBeNull();
    expect(host().querySelector('[aria-label="Non lu"]')).toBeNull();
    const card = [...host().querySelectorAll(".ticket-card")].find((button) => button.textContent.includes("Question facture"));
    if (!card) throw new Error("no card");
    await click(card);
    await waitUntil(() => composer() !== null);
    expect(shown.router.state.location.search).toBe("?ticket=t2");
  });

  it("creates a ticket with the trimmed texts, then selects it", async () => {
    const service = ticketService({ createOrgTicket: () => Promise.resolve({ id: "t9", title: "Bug" }) });
    shown = await showAt(<OrgSupportPage orgId={ORG} service={service.service} />, "/org", "/org");
    await waitUntil(() => text().includes("Export bloqué"));
    await click(buttonNamed(host(), "Nouveau ticket"));
    const dialog = document.querySelector('[role="dialog"]');
    const [subject, message] = [dialog?.querySelector("input"), dialog?.querySelector("textarea")];
    if (!dialog || !subject || !message) throw new Error("no dialog");
    const send = buttonNamed(dialog, "Envoyer");
    await act(async () => {
      typeInto(subject, "  Bug  ");
      typeInto(message, "   ");
      await Promise.resolve();
    });
    expect(send.disabled).toBe(true);
    await act(async () => {
      typeInto(message, "\n Le micro coupe \n");
      await Promise.resolve();
    });
    await click(send);
    expect(service.named("createOrgTicket")[0]?.args).toEqual([ORG, "Bug", "Le micro coupe"]);
    await waitUntil(() => shown?.router.state.location.search === "?ticket=t9");
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(service.named("listOrgTickets").length).toBeGreaterThanOrEqual(2);
    await waitUntil(() => service.named("getOrgTicket").some((call) => call.args[1] === "t9"));
  });

  it("a failed creation keeps the dialog open with its message", async () => {
    const service = ticketService({ createOrgTicket: () => Promise.reject(new Error("500")) });
    shown = await showAt(<OrgSupportPage orgId={ORG} service={service.service} />, "/org", "/org");
    await waitUntil(() => text().includes("Export bloqué"));
    await click(buttonNamed(host(), "Nouveau ticket"));
    const dialog = document.querySelector('[role="dialog"]');
    const [subject, message] = [dialog?.querySelector("input"), dialog?.querySelector("textarea")];
    if (!dialog || !subject || !message) throw new Error("no dialog");
    await act(async () => {
      typeInto(subject, "Bug");
      typeInto(message, "Détail");
      await Promise.resolve();
    });
    await click(buttonNamed(dialog, "Envoyer"));
    expect(dialog.querySelector('[role="alert"]')?.textContent).toBe("Création du ticket impossible.");
    expect(subject.value).toBe("Bug");
  });

  it("an event about another organisation's ticket changes nothing; one about this organisation does", async () => {
    const service = ticketService();
    shown = await showAt(<OrgSupportPage orgId={ORG} service={service.service} />, "/org", "/org");
    await waitUntil(() => text().includes("Question facture"));
    const reads = service.named("listOrgTickets").length;
    const deliver = async (event: ServerEvent) => {
      await act(async () => {
        serverEvents.handler?.(event);
        await Promise.resolve();
      });
      await settle();
    };
    const message = { id: "m7", author_role: "super_admin", body: "Nouvelle réponse", created_at: new Date().toISOString() };
    await deliver({ type: "support_ticket.message", org_id: "org-2", ticket_id: "t2", message });
    await deliver({ type: "support_ticket.created", org_id: "org-2", ticket_id: "t5" });
    expect(service.named("listOrgTickets")).toHaveLength(reads);
    expect(text()).not.toContain("Nouvelle réponse");
    await deliver({ type: "support_ticket.message", org_id: ORG, ticket_id: "t2", message });
    expect(text()).toContain("Nouvelle réponse");
  });

  it("a failed list read says so", async () => {
    const service = ticketService({ listOrgTickets: () => Promise.reject(new Error("500")) });
    shown = await showAt(<OrgSupportPage orgId={ORG} service={service.service} />, "/org", "/org");
    await waitUntil(() => host().querySelector('[role="alert"]') !== null);
    expect(host().querySelector('[role="alert"]')?.textContent).toBe("Impossible de charger les tickets.");
  });
});
