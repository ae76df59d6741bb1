import { expect, it } from "vitest";

import { creationFailure, INITIAL_KEY_FORM, keyFormReady } from "../../admin/operations/ApiKeysTab";
import {
  allowedBy,
  apiKeyState,
  dailyBars,
  errorRate,
  expiresDays,
  feedbackQuery,
  keepAllowed,
  keyActionsShown,
  keyCapabilities,
  matchesKey,
  pickableUsers,
  tierName,
  tierTone,
  webhookEventLabel,
  type ApiKey,
  type ApiTier,
} from "../../admin/operations/integrations";
import { webhookFormReady } from "../../admin/operations/WebhooksTab";
import { refusal } from "./support/refusals";

const NOW = Date.parse("2026-06-01T12:00:00Z");
const minutes = (n: number) => new Date(NOW + n * 60_000).toISOString();

it.each<[string, ApiKey, string, boolean]>([
  ["revoked, even when not expired", { id: 1, revoked_at: minutes(-5), expires_at: minutes(60) }, "Révoquée", false],
  ["expired one minute ago", { id: 2, expires_at: minutes(-1) }, "Expirée", false],
  ["expiring in a minute", { id: 3, expires_at: minutes(1) }, "Active", true],
  ["without expiry", { id: 4, expires_at: null }, "Active", true],
  ["with an unreadable expiry", { id: 5, expires_at: "jamais" }, "Active", true],
])("a key %s", (_name, key, state, actions) => {
  expect(apiKeyState(key, NOW)).toBe(state);
  expect(keyActionsShown(key, NOW)).toBe(actions);
});

const FREE: ApiTier = { name: "free", allowed_capabilities: ["meetings:read", "meetings:upload"] };
const PRO: ApiTier = { name: "pro", allowed_capabilities: ["meetings:read", "meetings:write", "meetings:upload"] };

it("choosing a tier that leaves out meetings:write unchecks it and disables it; a tier without a list allows all", () => {
  const checked = ["meetings:read", "meetings:write"];
  expect(keepAllowed(checked, FREE)).toEqual(["meetings:read"]);
  expect(allowedBy(FREE, "meetings:write")).toBe(false);
  expect(keepAllowed(checked, PRO)).toEqual(checked);
  expect(allowedBy(undefined, "webhooks:manage")).toBe(true);
  expect(allowedBy({ name: "odd" }, "webhooks:manage")).toBe(true);
});

it.each([
  ["pro", "blue", "pro"],
  ["enterprise", "purple", "enterprise"],
  ["free", "grey", "free"],
  ["custom", "grey", "custom"],
  [null, "grey", "free"],
])("tier %s: badge %s, shown as %s", (tier, tone, name) => {
  expect(tierTone(tier)).toBe(tone);
  expect(tierName(tier)).toBe(name);
});

it("the key form: 'Pas d'expiration' sends null, and a blank name or no capability cannot generate", () => {
  expect(expiresDays(0)).toBeNull();
  expect(expiresDays(365)).toBe(365);
  expect(INITIAL_KEY_FORM).toEqual({ name: "", tier: "pro", capabilities: ["meetings:read"], expiry: 365 });
  expect(keyFormReady({ ...INITIAL_KEY_FORM, name: "  " })).toBe(false);
  expect(keyFormReady({ ...INITIAL_KEY_FORM, name: "CRM", capabilities: [] })).toBe(false);
  expect(keyFormReady({ ...INITIAL_KEY_FORM, name: "CRM" })).toBe(true);
});

it("a webhook needs a user, an address and at least one event", () => {
  const form = { userId: "7", name: "", url: "https://crm.example.fr/hook", events: ["meeting.transcribed"] };
  expect(webhookFormReady(form)).toBe(true);
  expect(webhookFormReady({ ...form, events: [] })).toBe(false);
  expect(webhookFormReady({ ...form, url: " " })).toBe(false);
  expect(webhookFormReady({ ...form, userId: "" })).toBe(false);
  expect(webhookEventLabel("meeting.summarized")).toBe("Synthèse générée");
  expect(webhookEventLabel("meeting.exported")).toBe("meeting.exported");
});

it("with 150 users matching, a picker lists the first 100", () => {
  const users = Array.from({ length: 200 }, (_, i) => ({ id: i, email: i < 150 ? `dupont${i}@example.fr` : `martin${i}@example.fr` }));
  const shown = pickableUsers(users, "dupont");
  expect(shown).toHaveLength(100);
  expect(shown[99]?.id).toBe(99);
  expect(pickableUsers(users, "martin")).toHaveLength(50);
});

it("the feedback filters are sent as chosen, a min above the max included", () => {
  expect(Object.fromEntries(new URLSearchParams(feedbackQuery("4", "2")))).toEqual({ limit: "200", min_rating: "4", max_rating: "2" });
  expect(feedbackQuery("", "")).toBe("limit=200");
});

it("the key search reads the name, the owner, the tier and the prefix; older keys' scopes count as capabilities", () => {
  const key: ApiKey = { id: 1, name: "CRM", user_email: "ana@example.fr", user_full_name: "Ana Ruiz", tier: null, key_prefix: "vk_3f9", scopes: ["meetings:read"] };
  for (const search of ["crm", "ANA@", "ruiz", "free", "VK_3F", "  "]) expect(matchesKey(key, search)).toBe(true);
  expect(matchesKey(key, "enterprise")).toBe(false);
  expect(keyCapabilities(key)).toEqual(["meetings:read"]);
});

it("the daily bars stand on the bottom edge, errors over requests, and an all-zero series keeps a max of 1", () => {
  const bars = dailyBars([
    { day: "2026-05-30", requests: 50, errors: 0 },
    { day: "2026-05-31", requests: 100, errors: 25 },
  ]);
  expect(bars.map((bar) => [bar.x, bar.width, bar.requestHeight, bar.errorHeight])).toEqual([
    [0.3, 49.4, 19, 0],
    [50.3, 49.4, 38, 9.5],
  ]);
  expect(bars[1]?.title).toBe("2026-05-31: 100 req (25 erreurs)");
  expect(dailyBars([{ day: "d", requests: 0, errors: 0 }])[0]?.requestHeight).toBe(0);
  expect(errorRate(200, 3)).toBe("1.5%");
  expect(errorRate(0, 0)).toBeNull();
});

it.each([
  ["a text detail", () => refusal(409, { detail: "Nom déjà pris" }), "Erreur création clé API (HTTP 409)\nNom déjà pris\n"],
  ["an object detail, as indented JSON", () => refusal(422, { detail: { field: "tier" } }), 'Erreur création clé API (HTTP 422)\n{\n  "field": "tier"\n}\n'],
  ["an error without detail", () => refusal(500, "boom"), "Erreur création clé API (HTTP 500)\nRequest failed with status 500: boom\n"],
])("a refused creation with %s", async (_name, error, start) => {
  expect(creationFailure(await error()).startsWith(start)).toBe(true);
});
