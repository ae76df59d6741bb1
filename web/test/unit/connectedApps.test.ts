import { afterEach, expect, it, vi } from "vitest";

import { ConnectedAppsError, createConnectedAppsService } from "../../data/connectedAppsService";
import {
  appsStepperLabel,
  appsStepperMinus,
  appsStepperPlus,
  connectionMaps,
  finalisationRequest,
  initialChoice,
  listedApps,
  odooFormFields,
  odooFormProblem,
  odooReplyProblem,
  offeredApps,
  readSuggestionPreferences,
} from "../../connections/connectionRules";

const BASE = "https://connect.test";

interface Sent {
  url: string;
  method: string;
  authorization: string | null;
  contentType: string | null;
  body: string | null;
}

// The client over a stand-in transport answering `status` and `reply` to each call.
function service(status = 200, reply: unknown = [], token: string | null = "jeton") {
  const sent: Sent[] = [];
  const send = vi.fn((url: string, init: RequestInit) => {
    const headers = new Headers(init.headers);
    sent.push({
      url,
      method: init.method ?? "GET",
      authorization: headers.get("Authorization"),
      contentType: headers.get("Content-Type"),
      body: typeof init.body === "string" ? init.body : null,
    });
    const text = typeof reply === "string" ? reply : JSON.stringify(reply);
    return Promise.resolve(new Response(text, { status }));
  });
  return { apps: createConnectedAppsService({ baseUrl: BASE, token: () => token, send }), sent, send };
}

afterEach(() => vi.useRealTimers());

it.each([
  ["supported apps", (s: ReturnType<typeof service>) => s.apps.getSupportedApps(), "GET", "/api/supported-apps", null],
  ["connections", (s: ReturnType<typeof service>) => s.apps.getConnections("u 1"), "GET", "/api/connections?client_id=u+1", null],
  ["disconnect", (s: ReturnType<typeof service>) => s.apps.disconnect("slack", "u1"), "POST", "/remove", "type=slack&client_id=u1"],
  ["latest pending", (s: ReturnType<typeof service>) => s.apps.latestPending("u1"), "GET", "/api/auth/pending/latest?client_id=u1", null],
  ["cancel pending", (s: ReturnType<typeof service>) => s.apps.cancelPending({ id: "p/1", app_id: "googlecal" }, "u1"), "DELETE", "/api/auth/googlecal/pending/p%2F1?client_id=u1", null],
  [
    "Odoo form",
    (s: ReturnType<typeof service>) =>
      s.apps.submitOdoo([
        ["client_id", "u1"],
        ["api_key", "k&1"],
      ]),
    "POST",
    "/api/auth/odoo/submit",
    "client_id=u1&api_key=k%261",
  ],
])("%s: one call with the bearer", async (_name, run, method, path, body) => {
  const s = service(200, { pending: null });
  await run(s);
  expect(s.sent).toEqual([
    {
      url: BASE + path,
      method,
      authorization: "Bearer jeton",
      contentType: body === null ? null : "application/x-www-form-urlencoded",
      body,
    },
  ]);
});

it("an empty client id reads no connections; the connect address is a form query", async () => {
  const s = service();
  expect(await s.apps.getConnections("")).toEqual([]);
  expect(s.send).not.toHaveBeenCalled();
  expect(s.apps.buildConnectUrl("slack", "u 1&x")).toBe(`${BASE}/add?type=slack&client_id=u+1%26x`);
});

it.each([
  ["a read refused", (s: ReturnType<typeof service>) => s.apps.getConnections("u1"), 503, { error: "down" }, "Request failed: 503"],
  ["a change refused with a JSON error", (s: ReturnType<typeof service>) => s.apps.disconnect("slack", "u1"), 401, { error: "bearer refused" }, "bearer refused"],
  ["a change refused with text", (s: ReturnType<typeof service>) => s.apps.disconnect("slack", "u1"), 502, "<html>bad gateway</html>", "HTTP 502"],
])("%s", async (_name, run, status, reply, message) => {
  const s = service(status, reply);
  const failure = await run(s).catch((error: unknown) => error);
  expect(failure).toBeInstanceOf(ConnectedAppsError);
  expect([(failure as ConnectedAppsError).message, (failure as ConnectedAppsError).status]).toEqual([message, status]);
});

it("a call that hangs is aborted after 10 s", async () => {
  vi.useFakeTimers();
  const send = (_url: string, init: RequestInit) => new Promise<Response>((_resolve, reject) => init.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))));
  const apps = createConnectedAppsService({ baseUrl: BASE, token: () => null, send });
  const outcome = apps.getSupportedApps().catch((error: unknown) => (error as Error).name);
  await vi.advanceTimersByTimeAsync(9_999);
  let settled = false;
  void outcome.then(() => (settled = true));
  await Promise.resolve();
  expect(settled).toBe(false);
  await vi.advanceTimersByTimeAsync(1);
  expect(await outcome).toBe("AbortError");
});

it("google calendar and docs are never offered; expired only when exactly true", () => {
  const apps = offeredApps([
    { id: "googlecal", name: "Google Calendar", enabled: true },
    { id: "slack", name: "Slack", enabled: true },
    { id: "notion", name: "Notion", enabled: true },
    { id: "hubspot", name: "HubSpot", enabled: false },
  ]);
  const maps = connectionMaps([
    { app_id: "notion", connected: true },
    { app_id: "slack", connected: true, expired: true },
    { app_id: "hubspot", connected: false, expired: true },
  ]);
  expect(maps.expired).toEqual({ slack: true });
  const listed = listedApps(apps, "", maps.connected);
  expect([listed.enabled.map((a) => a.id), listed.soon.map((a) => a.id)]).toEqual([
    ["notion", "slack"],
    ["googlecal", "hubspot"],
  ]);
  expect(listedApps(apps, "  NOTE ", maps.connected).enabled.map((a) => a.id)).toEqual([]);
  expect(listedApps(apps, " noti ", maps.connected).enabled.map((a) => a.id)).toEqual(["notion"]);
});

const ODOO = { instanceUrl: " https://x.odoo.com/ ", database: " x ", email: " a@b.fr ", apiKey: " clé " };

it.each([
  [{ instanceUrl: "  " }, "L'URL de l'instance Odoo est requise."],
  [{ instanceUrl: "ftp://x" }, "L'URL doit commencer par https:// (ou http:// pour du local)."],
  [{ instanceUrl: "https://" }, "L'URL doit commencer par https:// (ou http:// pour du local)."],
  [{ instanceUrl: "HTTP://localhost:8069" }, null],
  [{ database: "" }, "Le nom de la base de données est requis."],
  [{ email: "alice" }, "Email invalide."],
  [{ apiKey: " " }, "La clé API est requise."],
  [{ instanceUrl: "ftp://x", database: "" }, "L'URL doit commencer par https:// (ou http:// pour du local)."],
  [{}, null],
])("the Odoo form %j: %s", (change, problem) => {
  expect(odooFormProblem({ ...ODOO, ...change })).toBe(problem);
});

it("the Odoo form is sent trimmed, one trailing slash removed", () => {
  expect(odooFormFields({ ...ODOO, instanceUrl: "https://x.odoo.com//" }, "u1")).toEqual([
    ["client_id", "u1"],
    ["instance_url", "https://x.odoo.com/"],
    ["database", "x"],
    ["email", "a@b.fr"],
    ["api_key", "clé"],
  ]);
  expect(odooFormFields(ODOO, "u1")[1]).toEqual(["instance_url", "https://x.odoo.com"]);
});

it.each([
  [500, "<p>x</p>", "Erreur serveur (500). Réessayez dans un instant."],
  [200, '<div class="box error-banner"><b>Mot de passe</b> refusé <img src=x onerror="alert(1)"></div>', "Mot de passe refusé"],
  [200, "<div class='error-banner'> </div>", "Identifiants Odoo invalides."],
  [200, "<p>error-banner is not a class here</p>", null],
  [302, "", null],
])("the Odoo reply %i %s", (status, body, problem) => {
  expect(odooReplyProblem(status, body)).toBe(problem);
});

it("the analysed applications' stepper with 3 connected: Toutes → 2 → Toutes", () => {
  const steps: string[] = [];
  let value: number | null = null;
  steps.push(appsStepperLabel(value, 3));
  value = appsStepperMinus(value, 3);
  steps.push(appsStepperLabel(value, 3));
  value = appsStepperMinus(value, 3);
  steps.push(appsStepperLabel(value, 3));
  value = appsStepperMinus(value, 3);
  steps.push(appsStepperLabel(value, 3));
  value = appsStepperPlus(value, 3);
  value = appsStepperPlus(value, 3);
  steps.push(appsStepperLabel(value, 3));
  expect(steps).toEqual(["Toutes", "2", "1", "1", "Toutes"]);
  expect([appsStepperLabel(7, 3), appsStepperMinus(null, 0), appsStepperPlus(null, 0)]).toEqual(["Toutes", 1, null]);
});

it.each([
  [
    { max_per_app: 4, max_apps: 2 },
    { maxPerApp: 4, maxApps: 2 },
  ],
  [
    { max_per_app: 0, max_apps: null },
    { maxPerApp: 3, maxApps: null },
  ],
  [
    { max_per_app: "5", max_apps: -1 },
    { maxPerApp: 3, maxApps: null },
  ],
  [null, { maxPerApp: 3, maxApps: null }],
])("suggestion settings %j", (reply, read) => {
  expect(readSuggestionPreferences(reply)).toEqual(read);
});

const CALENDARS = {
  id: "p1",
  app_id: "googlecal",
  picker_data: {
    calendars: [
      { id: "c1", name: "Perso" },
      { id: "c2", name: "Travail", is_default: true },
      { id: "c3", name: "Famille" },
    ],
  },
};
const DOCS = {
  id: "p2",
  app_id: "googledocs",
  picker_data: {
    documents: [
      { id: "d1", title: "A" },
      { id: "d2", title: "B" },
      { id: "d3", title: "C" },
    ],
  },
};

it.each([
  [
    "three calendars, the second default",
    CALENDARS,
    initialChoice(CALENDARS),
    {
      path: "googlecal/select-calendar",
      fields: [
        ["pending_id", "p1"],
        ["client_id", "u1"],
        ["calendar_id", "c2"],
      ],
    },
  ],
  ["no calendar", { id: "p", app_id: "outlookcal" }, initialChoice({ id: "p", app_id: "outlookcal" }), { problem: "Sélectionnez un calendrier." }],
  [
    "documents, all by default",
    DOCS,
    initialChoice(DOCS),
    {
      path: "googledocs/select-scope",
      fields: [
        ["pending_id", "p2"],
        ["client_id", "u1"],
        ["mode", "all"],
      ],
    },
  ],
  [
    "documents, two chosen",
    DOCS,
    { kind: "documents", mode: "scoped", docIds: ["d1", "d3"] } as const,
    {
      path: "googledocs/select-scope",
      fields: [
        ["pending_id", "p2"],
        ["client_id", "u1"],
        ["mode", "scoped"],
        ["doc_id", "d1"],
        ["doc_id", "d3"],
      ],
    },
  ],
  ["documents, none chosen", DOCS, { kind: "documents", mode: "scoped", docIds: [] } as const, { problem: "Sélectionnez au moins un document ou choisissez Accès complet." }],
  [
    "a workspace",
    { id: "p3", app_id: "notion" },
    initialChoice({ id: "p3", app_id: "notion" }),
    {
      path: "notion/select-workspace",
      fields: [
        ["pending_id", "p3"],
        ["client_id", "u1"],
      ],
    },
  ],
])("a pending connection's choice: %s", (_name, pending, choice, request) => {
  expect(choice).not.toBeNull();
  if (choice) expect(finalisationRequest(pending, "u1", choice)).toEqual(request);
});

it("an application without a choice of its own has none", () => {
  expect(initialChoice({ id: "p", app_id: "trello" })).toBeNull();
});
