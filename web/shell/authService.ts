// The sign-in service: e-mail and password, registration with an e-mailed
// code, a forgotten password, and the providers through the system browser
// and the program's loop-back listener.

import { invoke } from "../platform/bridge";
import { API_BASE_URL, backendApi, tokenRefresh } from "./backend";
import { pageLogger } from "./pageLogger";
import { setSessionToken } from "./session";
import { texts } from "./texts";

export interface TokenAnswer {
  access_token?: string;
  expires_in?: number;
  [member: string]: unknown;
}

export interface AccountAnswer {
  success?: boolean;
  message?: string;
  access_token?: string;
  [member: string]: unknown;
}

// A token answer stored with its lifetime and its refresh scheduled.
async function keepToken(answer: TokenAnswer): Promise<void> {
  if (typeof answer.access_token !== "string" || !answer.access_token) return;
  const lifetime = typeof answer.expires_in === "number" ? answer.expires_in : undefined;
  await setSessionToken(answer.access_token, lifetime);
  if (lifetime !== undefined) tokenRefresh.schedule(lifetime);
  try {
    localStorage.removeItem("meeting-transcriber-meetings-cache");
  } catch {
    // nothing to remove
  }
}

export async function loginUser(credentials: { username: string; password: string }): Promise<TokenAnswer> {
  const answer = await backendApi.post<TokenAnswer>("/auth/login/json", { email: credentials.username, password: credentials.password }, false, false);
  await keepToken(answer);
  return answer;
}

export function registerUser(account: { email: string; password: string; full_name?: string; name?: string }): Promise<unknown> {
  return backendApi.post("/auth/register", { email: account.email, password: account.password, full_name: account.full_name || account.name || "" }, false, false);
}

export function getUserProfile<T = unknown>(): Promise<T> {
  return backendApi.get<T>("/auth/me");
}

export async function exchangeOAuthCode(code: string): Promise<TokenAnswer> {
  try {
    const answer = await backendApi.post<TokenAnswer>("/auth/exchange-code", { code }, false, false);
    await keepToken(answer);
    return answer;
  } catch (error) {
    throw new Error(texts.auth.exchangeFailed, { cause: error });
  }
}

async function account(path: string, body: object, failure: string): Promise<AccountAnswer> {
  try {
    return await backendApi.post<AccountAnswer>(path, body, false, false);
  } catch (error) {
    pageLogger.error(`${failure}:`, error);
    throw new Error(failure, { cause: error });
  }
}

export const sendVerificationCode = (email: string) => account("/auth/send-verification-code", { email }, texts.auth.sendCodeFailed);
export const verifyEmail = (email: string, code: string) => account("/auth/verify-email", { email, code }, texts.auth.verifyFailed);
export const requestPasswordReset = (email: string) => account("/auth/forgot-password", { email }, texts.auth.resetFailed);

export type Provider = "google" | "proconnect";

const PROVIDERS: Record<Provider, { path: string; logTag: string; failure: string }> = {
  google: { path: "/auth/google", logTag: "[Google OAuth Corix] échec initialisation:", failure: texts.auth.googleFailed },
  proconnect: { path: "/auth/proconnect", logTag: "[ProConnect Corix] échec initialisation:", failure: texts.auth.proConnectFailed },
};

// Asks the program for its loop-back listener, then opens the provider's
// page in the system browser; the token comes back as "oauth-callback".
export async function initiateProviderLogin(provider: Provider): Promise<void> {
  const { path, logTag, failure } = PROVIDERS[provider];
  try {
    const port = await invoke("start_oauth_listener");
    await invoke("plugin:shell|open", { path: `${API_BASE_URL}${path}?desktop_port=${String(port)}` });
  } catch (error) {
    pageLogger.error(logTag, error);
    throw new Error(failure, { cause: error });
  }
}

export const initiateGoogleLogin = () => initiateProviderLogin("google");
export const initiateProConnectLogin = () => initiateProviderLogin("proconnect");
