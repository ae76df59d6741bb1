// Signing in and staying signed in, in Chromium against the stand-in: the
// sign-in form by keyboard alone, a refused password's detail announced,
// an unreachable backend's strip, a refused session signing out (with the
// store's delete hanging), a provider through the system browser and its
// callback, registration's checks, the event stream and its back-off
// (page.clock), and what the sign-in page reports to the program.

import { beforeEach, expect, it } from "vitest";

import { MockDesktop } from "../mock-bridge/desktop";
import type { Opened } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();
const requests = () => pages.requests();
const bearerOf = (r: { headers: [string, string][] }) => r.headers.find(([name]) => name.toLowerCase() === "authorization")?.[1];

beforeEach(async () => {
  await pages.world().standIn.reset();
  await pages.world().standIn.setState({
    users: { "t-marie": { id: 1, email: "marie@example.fr", is_admin: false } },
    accounts: { "marie@example.fr": { password: "s3cret-pass", token: "t-marie", expires_in: 3600 } },
  });
});
const path = (o: Opened) => o.page.evaluate(() => location.pathname);

it("the sign-in form, by keyboard alone, stores the token, hands it over, and the reload is signed in", async () => {
  const desktop = new MockDesktop();
  const store = desktop.keepCredentials();
  const opened = await pages.open("/auth", { desktop, audit: true });
  const { page } = opened;
  await page.getByRole("heading", { name: "Content de vous revoir" }).waitFor();
  await expect.poll(() => page.getByRole("button", { name: "Se connecter" }).isEnabled()).toBe(true);
  expect(await opened.accessibility()).toEqual([]);
  await page.keyboard.press("Tab");
  expect(await page.evaluate(() => document.activeElement?.id)).toBe("auth-email");
  await page.keyboard.type("marie@example.fr");
  await page.keyboard.press("Tab");
  expect(await page.evaluate(() => document.activeElement?.id)).toBe("auth-password");
  await page.keyboard.type("s3cret-pass");
  await page.keyboard.press("Enter");
  await page.getByRole("heading", { name: "Enregistrement" }).waitFor();
  expect(await path(opened)).toBe("/");
  const handed = desktop.calls.filter((call) => ["secure_set", "set_active_user_token"].includes(call.cmd));
  expect(handed.map((call) => [call.cmd, call.args])).toEqual([
    ["set_active_user_token", { token: null }],
    ["secure_set", { key: "auth_token", value: "t-marie" }],
    ["set_active_user_token", { token: "t-marie" }],
    ["set_active_user_token", { token: "t-marie" }],
  ]);
  expect(store.get("auth_token")).toBe("t-marie");
  // The new document's session check and user read reached the backend with the token.
  await expect
    .poll(() =>
      requests()
        .filter((r) => r.path === "/auth/me")
        .map(bearerOf),
    )
    .toEqual(["Bearer t-marie", "Bearer t-marie"]);
  expect(await page.evaluate(() => localStorage.getItem("auth_token"))).toBeNull();
});

it("a refused password shows the backend's detail, announced", async () => {
  const opened = await pages.open("/auth");
  const { page } = opened;
  await page.getByLabel("Email").fill("marie@example.fr");
  await page.getByLabel("Mot de passe", { exact: true }).fill("wrong");
  await page.getByRole("button", { name: "Se connecter" }).click();
  await expect.poll(() => page.getByRole("alert").filter({ hasText: "Identifiants invalides" }).count()).toBe(1);
  expect(opened.desktop.callsOf("secure_set")).toEqual([]);
  expect(await path(opened)).toBe("/auth");
});

it("a backend that cannot be reached shows the strip and disables signing in and registering", async () => {
  await pages.world().standIn.script({ method: "GET", path: "/api/health", responses: [{ reset: true }], then: "repeat_last" });
  const opened = await pages.open("/auth", { audit: true });
  const { page } = opened;
  await page.getByRole("alert").filter({ hasText: "Impossible de contacter le serveur" }).waitFor();
  expect(await page.getByRole("button", { name: "Se connecter" }).isDisabled()).toBe(true);
  expect(await page.getByRole("button", { name: "Créer un compte" }).isDisabled()).toBe(true);
  // Chromium reports the reset connection; the program's plug-in would not.
  opened.faults.splice(0, opened.faults.length, ...opened.faults.filter((fault) => !fault.includes("ERR_CONNECTION_RESET")));
});

it("a refused session check signs out to /auth; with the store's delete hanging, a reload stays signed out", async () => {
  const desktop = new MockDesktop();
  const store = desktop.keepCredentials({ auth_token: "t-gone" });
  desktop.answer("secure_delete", () => new Promise(() => undefined));
  const opened = await pages.open("/", { desktop });
  const { page } = opened;
  await expect.poll(() => path(opened)).toBe("/auth");
  await page.getByRole("heading", { name: "Content de vous revoir" }).waitFor();
  expect(store.get("auth_token")).toBe("t-gone");
  await page.goto(`${pages.world().assetsUrl}/`);
  // No token held: the frame sends the reload to the sign-in page again.
  await expect.poll(() => path(opened)).toBe("/auth");
  await page.getByRole("heading", { name: "Content de vous revoir" }).waitFor();
  await expect.poll(() => desktop.callsOf("set_active_user_token").at(-1)?.args).toEqual({ token: null });
  expect(
    requests()
      .filter((r) => r.path === "/auth/me")
      .map(bearerOf),
  ).toEqual(["Bearer t-gone"]);
});

it("a provider opens the system browser at the listener's port, and its callback signs in", async () => {
  const desktop = new MockDesktop();
  desktop.keepCredentials();
  desktop.answer("start_oauth_listener", () => 41234);
  desktop.answer("plugin:shell|open", () => null);
  const opened = await pages.open("/auth", { desktop, clock: true });
  const { page } = opened;
  await page.getByRole("button", { name: "Continuer avec Google" }).click();
  await page.getByRole("button", { name: "Connexion Google…" }).waitFor();
  expect(await page.getByRole("button", { name: "S'identifier avec ProConnect" }).isDisabled()).toBe(true);
  await expect.poll(() => desktop.callsOf("plugin:shell|open").map((call) => call.args)).toEqual([{ path: "https://api.vantrel.app/auth/google?desktop_port=41234" }]);
  await page.clock.runFor(180_000);
  await expect.poll(() => page.getByRole("button", { name: "Continuer avec Google" }).isEnabled()).toBe(true);
  desktop.emit("oauth-callback", "t-marie");
  await page.waitForURL(`${pages.world().assetsUrl}/`);
  expect(desktop.callsOf("secure_set").map((call) => call.args)).toEqual([{ key: "auth_token", value: "t-marie" }]);
});

async function signedInAt(path: string, clock = false): Promise<Opened> {
  const desktop = new MockDesktop();
  desktop.keepCredentials({ auth_token: "t-marie" });
  return pages.open(path, { desktop, clock });
}

const streams = () => requests().filter((r) => r.path === "/api/events/stream");

it("an event pushed by the backend reaches the page's listener while the stream stays open", async () => {
  await pages.world().standIn.setState({ users: { "t-marie": { id: 1, email: "marie@example.fr" } }, sse_tokens: ["sse-abc"] });
  const opened = await signedInAt("/");
  const { page } = opened;
  await page.evaluate(() => {
    const seen: unknown[] = [];
    (window as unknown as { seen: unknown[] }).seen = seen;
    window.addEventListener("vantrel:server-event", (event) => seen.push((event as CustomEvent).detail));
  });
  await expect.poll(() => streams().length).toBe(1);
  expect(streams()[0]?.headers.map(([name]) => name.toLowerCase())).not.toContain("authorization");
  const seen = () => page.evaluate(() => (window as unknown as { seen: unknown[] }).seen);
  await pages.world().standIn.pushEvent({ type: "folder.created", id: 1 });
  // Far sooner than the 3 s a reconnection would take.
  await expect.poll(seen, { timeout: 2_000 }).toEqual([{ type: "folder.created", id: 1 }]);
  await pages.world().standIn.pushEvent({ type: "meeting.deleted", id: 2 });
  await expect.poll(seen, { timeout: 2_000 }).toEqual([
    { type: "folder.created", id: 1 },
    { type: "meeting.deleted", id: 2 },
  ]);
  expect(streams()).toHaveLength(1);
});

it("a stream-token request failing twice backs off 3 s, then 6 s, then the stream opens", async () => {
  await pages.world().standIn.setState({ users: { "t-marie": { id: 1, email: "marie@example.fr" } }, sse_tokens: ["sse-abc"] });
  await pages.world().standIn.script({
    method: "POST",
    path: "/api/events/stream-token",
    responses: [
      { status: 503, body: { detail: "x" } },
      { status: 503, body: { detail: "x" } },
    ],
    then: "default",
  });
  const opened = await signedInAt("/", true);
  const { page } = opened;
  const tokenRequests = () => requests().filter((r) => r.path === "/api/events/stream-token").length;
  await expect.poll(tokenRequests).toBe(1);
  // From here on the page's time moves only as the test runs it, 100 ms at
  // a time, each step's requests answered before the next: a slow
  // machine's real seconds do not pass for the page's. The page's time of
  // each new token request, counted from the pause.
  await opened.pauseClock();
  const askedAt: number[] = [];
  for (let at = 100; at <= 12_000 && streams().length === 0; at += 100) {
    await page.clock.runFor(100);
    await opened.settle();
    if (tokenRequests() > askedAt.length + 1) askedAt.push(at);
  }
  const [second = 0, third = 0] = askedAt;
  expect(askedAt).toHaveLength(2);
  // The first failure came at the pause or a moment before it.
  expect(second).toBeGreaterThan(2_000);
  expect(second).toBeLessThanOrEqual(3_000);
  // The second failure answered within the step that asked, its 6 s run
  // from there (a timer due at a step's very end fires in the next).
  expect(third - second).toBeGreaterThanOrEqual(6_000);
  expect(third - second).toBeLessThanOrEqual(6_100);
  await expect.poll(() => streams().length).toBe(1);
  expect(tokenRequests()).toBe(3);
});

it("registration checks its passwords, then the code field keeps six digits only", async () => {
  await pages.world().standIn.script({ method: "POST", path: "/auth/register", responses: [{ status: 200, body: { success: true } }] });
  const opened = await pages.open("/auth");
  const { page } = opened;
  await page.getByRole("button", { name: "Créer un compte" }).click();
  await page.getByRole("heading", { name: "Créer un compte" }).waitFor();
  await page.getByLabel("Nom complet").fill("Paul Martin");
  await page.getByLabel("Email").fill("paul@example.fr");
  const alert = page.locator(".auth-error");
  for (const [password, confirm, text] of [
    ["abcdefgh", "abcdefgx", "Les mots de passe ne correspondent pas"],
    ["abcdefg", "abcdefg", "Le mot de passe doit contenir au moins 8 caractères"],
  ] as const) {
    await page.getByLabel("Mot de passe", { exact: true }).fill(password);
    await page.getByLabel("Confirmer le mot de passe").fill(confirm);
    await page.getByRole("button", { name: "S'inscrire", exact: true }).click();
    await expect.poll(() => alert.textContent()).toBe(text);
  }
  await page.getByLabel("Mot de passe", { exact: true }).fill("abcdefgh");
  await page.getByLabel("Confirmer le mot de passe").fill("abcdefgh");
  await page.getByRole("button", { name: "S'inscrire", exact: true }).click();
  await page.getByRole("heading", { name: "Vérifiez votre email" }).waitFor();
  expect(await page.getByRole("status").textContent()).toBe("Code de vérification envoyé par email");
  const verify = page.getByRole("button", { name: "Vérifier" });
  expect(await verify.isDisabled()).toBe(true);
  await page.getByLabel("Code de vérification").pressSequentially("1a2b3c4d5e6f7");
  expect(await page.getByLabel("Code de vérification").inputValue()).toBe("123456");
  expect(await verify.isEnabled()).toBe(true);
  const sent = requests().find((r) => r.path === "/auth/register") as { body_json?: unknown } | undefined;
  expect(sent?.body_json).toEqual({ email: "paul@example.fr", password: "abcdefgh", full_name: "Paul Martin" });
});

it("a health probe answered 404 counts as online; cancelling a provider re-enables both", async () => {
  await pages.world().standIn.script({ method: "GET", path: "/api/health", responses: [{ status: 404, body: { detail: "Not Found" } }], then: "repeat_last" });
  const desktop = new MockDesktop();
  desktop.answer("start_oauth_listener", () => 40000);
  desktop.answer("plugin:shell|open", () => null);
  const opened = await pages.open("/auth", { desktop });
  const { page } = opened;
  await expect.poll(() => page.locator(".auth-form").getAttribute("data-server")).toBe("online");
  expect(requests().filter((r) => r.path === "/api/health").length).toBeGreaterThan(0);
  expect(await page.locator(".auth-offline").count()).toBe(0);
  expect(await page.getByRole("button", { name: "Se connecter" }).isEnabled()).toBe(true);
  await page.getByRole("button", { name: "S'identifier avec ProConnect" }).click();
  await page.getByRole("button", { name: "Connexion ProConnect…" }).waitFor();
  await page.getByRole("button", { name: "Annuler et utiliser un autre moyen" }).click();
  expect(await page.getByRole("button", { name: "Continuer avec Google" }).isEnabled()).toBe(true);
  expect(await page.getByRole("button", { name: "S'identifier avec ProConnect" }).isEnabled()).toBe(true);
  expect(desktop.callsOf("plugin:shell|open").map((call) => call.args)).toEqual([{ path: "https://api.vantrel.app/auth/proconnect?desktop_port=40000" }]);
});

it("the sign-in page reports the interface drawn to the program", async () => {
  const desktop = new MockDesktop();
  desktop.keepCredentials();
  desktop.answer("notify_frontend_ready", () => null);
  const opened = await pages.open("/auth", { desktop });
  await opened.page.getByRole("heading", { name: "Content de vous revoir" }).waitFor();
  await expect.poll(() => desktop.callsOf("notify_frontend_ready").length).toBe(1);
});

it("an error handed to the sign-in page while it is shown is shown", async () => {
  const desktop = new MockDesktop();
  const opened = await pages.open("/auth", { desktop });
  const { page } = opened;
  page.setDefaultTimeout(8_000);
  await page.getByRole("button", { name: "Continuer avec Google" }).waitFor();
  const stale = "Ce lien de connexion n'est plus supporté. Utilisez « Continuer avec Google » dans l'application.";
  expect(await page.getByRole("alert").getByText(stale).count()).toBe(0);
  // An old sign-in link reaches the program: the page goes to "/auth" with its error.
  await expect.poll(() => desktop.listening("deep-link")).toBeGreaterThan(0);
  desktop.emit("deep-link", "vantrel://auth?token=abc");
  await page.getByRole("alert").getByText(stale).waitFor();
});
