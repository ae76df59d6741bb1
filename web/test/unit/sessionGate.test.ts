import { describe, expect, it } from "vitest";

import { runSessionGate, type GateParts } from "../../frame/sessionGate";
import { NetworkConnectionError } from "../../shell/backendApi";
import type { CurrentUser } from "../../shell/routeContext";

interface Setup {
  exchange?: () => Promise<unknown>;
  readUser?: () => Promise<CurrentUser>;
  verify?: boolean;
  cached?: CurrentUser | null;
  offline?: boolean;
  token?: boolean;
  drawn?: boolean;
}

const MARIE: CurrentUser = { id: 1, email: "marie@example.fr", username: "marie@example.fr" };
const CACHED: CurrentUser = { id: 1, email: "marie@example.fr", full_name: "Marie (cache)" };

// Runs the gate on a query; answers what it did, in order.
async function gate(search: string, setup: Setup = {}) {
  const did: string[] = [];
  const calls: string[] = [];
  const parts: GateParts = {
    exchangeCode: (code) => {
      calls.push(`exchange ${code}`);
      return setup.exchange ? setup.exchange() : Promise.resolve({ access_token: "t" });
    },
    readUser: () => {
      calls.push("/auth/me");
      return setup.readUser ? setup.readUser() : Promise.resolve(MARIE);
    },
    verify: () => {
      calls.push("verify");
      return Promise.resolve(setup.verify ?? true);
    },
    hasToken: () => setup.token ?? true,
    drawn: () => setup.drawn ?? false,
    cachedUser: () => setup.cached ?? null,
    keepUser: (user) => did.push(`user ${JSON.stringify(user)}`),
    endLoading: () => did.push("loaded"),
    navigate: ({ to, error }) => did.push(error === undefined ? `go ${to}` : `go ${to}: ${error}`),
    stripQuery: () => did.push("strip"),
    logError: (message) => did.push(`error ${message}`),
    logWarning: (message) => did.push(`warn ${message}`),
    offline: () => setup.offline ?? false,
    current: () => true,
  };
  await runSessionGate(search, parts);
  return { did, calls };
}

const user = (u: CurrentUser) => `user ${JSON.stringify(u)}`;

describe("the sign-in error codes", () => {
  it.each([
    ["email_already_exists", "Cet email est déjà utilisé avec un compte classique. Veuillez vous connecter avec votre email et mot de passe."],
    ["email_exists_other_provider", "Cet email est déjà associé à un autre compte. Veuillez utiliser la méthode de connexion originale."],
    ["creation_failed", "Impossible de créer votre compte. Veuillez réessayer."],
    ["invalid_state", "Session de sécurité invalide. Veuillez réessayer."],
    ["missing_params", "Paramètres manquants. Veuillez réessayer."],
    ["token_exchange_failed", "Échec de l'échange de token. Veuillez réessayer."],
    ["user_info_failed", "Impossible de récupérer vos informations. Veuillez réessayer."],
    ["user_not_found", "Erreur lors de la récupération de votre compte. Veuillez réessayer."],
    ["user_invalid", "Erreur lors de la récupération de votre compte. Veuillez réessayer."],
    ["token_creation_failed", "Erreur lors de la création de la session. Veuillez réessayer."],
    ["server_error", "Une erreur est survenue. Veuillez réessayer."],
  ])("?error=%s leads to /auth with its text, without asking the backend", async (code, text) => {
    const { did, calls } = await gate(`?error=${code}`);
    expect(did).toEqual(["strip", "loaded", `go /auth: ${text}`]);
    expect(calls).toEqual([]);
  });

  it.each(["unknown_code", "toString", "__proto__", ""])("?error=%s is ignored: the session is checked as usual", async (code) => {
    const { did, calls } = await gate(`?error=${code}`);
    expect(did).toEqual([user(MARIE), "loaded"]);
    expect(calls).toEqual(["verify", "/auth/me"]);
  });
});

describe("an address carrying a token", () => {
  it.each(["?token=x", "?token=", "?token=x&code=c&success=false", "?error=server_error&token=x"])("%s is refused: no exchange, no check", async (search) => {
    const { did, calls } = await gate(search);
    expect(did).toEqual(["warn [RootLayout] ?token= dans l'URL rejeté (SEC-03)", "strip", "loaded", "go /auth: Connexion par lien direct désactivée. Utilisez « Continuer avec Google »."]);
    expect(calls).toEqual([]);
  });
});

describe("the provider's code", () => {
  it("is exchanged, the user read and kept, and the page opens on / (a token beside it changes nothing)", async () => {
    const { did, calls } = await gate("?code=abc&success=true&token=x");
    expect(calls).toEqual(["exchange abc", "/auth/me"]);
    expect(did).toEqual([user(MARIE), "loaded", "go /"]);
  });

  const exchangeFailure = "error [RootLayout] Échec de l'échange de code OAuth:";
  it.each([
    ["the server cannot be reached", { exchange: () => Promise.reject(new Error("wrapped", { cause: new NetworkConnectionError() })) }, ["strip", "loaded"]],
    ["the browser is offline", { exchange: () => Promise.reject(new Error("boom")), offline: true }, ["strip", "loaded"]],
    ["the backend refuses it", { exchange: () => Promise.reject(new Error("400")) }, ["strip", "loaded", "go /auth: Erreur lors de la connexion Google. Veuillez réessayer."]],
    ["the user cannot be read", { readUser: () => Promise.reject(new Error("500")) }, ["strip", "loaded", "go /auth: Erreur lors de la connexion Google. Veuillez réessayer."]],
  ] as [string, Setup, string[]][])("a failed exchange when %s", async (_, setup, after) => {
    const { did } = await gate("?code=abc&success=true", setup);
    expect(did).toEqual([exchangeFailure, ...after]);
  });

  it("without success=true the code is not exchanged", async () => {
    const { calls } = await gate("?code=abc&success=1");
    expect(calls).toEqual(["verify", "/auth/me"]);
  });
});

describe("the held session", () => {
  it("a session found invalid leads to /auth, the user unread", async () => {
    const { did, calls } = await gate("", { verify: false });
    expect(did).toEqual(["loaded", "go /auth"]);
    expect(calls).toEqual(["verify"]);
  });

  it.each([
    ["the user read", {}, [user(MARIE), "loaded"]],
    ["the cached profile when the read fails", { readUser: () => Promise.reject(new Error("500")), cached: CACHED, token: false }, [user(CACHED), "loaded"]],
    ["the previous user when nothing is cached", { readUser: () => Promise.reject(new Error("500")), cached: null }, ["loaded"]],
  ] as [string, Setup, string[]][])("a valid session keeps %s", async (_, setup, did) => {
    expect((await gate("", setup)).did).toEqual(did);
  });

  it.each([
    ["the read user replaces it", {}, [user(CACHED), "loaded", user(MARIE)]],
    ["a failed read keeps it", { readUser: () => Promise.reject(new Error("500")) }, [user(CACHED), "loaded"]],
    ["a refused session still leads to /auth", { verify: false }, [user(CACHED), "loaded", "loaded", "go /auth"]],
  ] as [string, Setup, string[]][])("a held token with a cached profile draws at once with it; %s", async (_, setup, did) => {
    expect((await gate("", { cached: CACHED, ...setup })).did).toEqual(did);
  });

  it("once the frame is drawn, a later check takes the cached profile only when the read fails", async () => {
    expect((await gate("", { cached: CACHED, drawn: true })).did).toEqual([user(MARIE), "loaded"]);
    expect((await gate("", { cached: CACHED, drawn: true, readUser: () => Promise.reject(new Error("500")) })).did).toEqual([user(CACHED), "loaded"]);
  });

  it("a location changed during the check leaves the stale answer unused", async () => {
    const did: string[] = [];
    let current = true;
    let answer: (valid: boolean) => void = () => undefined;
    const run = runSessionGate("", {
      exchangeCode: () => Promise.resolve(null),
      readUser: () => Promise.resolve(MARIE),
      verify: () => new Promise((resolve) => (answer = resolve)),
      hasToken: () => true,
      drawn: () => false,
      cachedUser: () => null,
      keepUser: () => did.push("user"),
      endLoading: () => did.push("loaded"),
      navigate: ({ to }) => did.push(`go ${to}`),
      stripQuery: () => did.push("strip"),
      logError: () => undefined,
      logWarning: () => undefined,
      offline: () => false,
      current: () => current,
    });
    current = false;
    answer(false);
    await run;
    expect(did).toEqual([]);
  });
});
