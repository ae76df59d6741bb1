// Links of the program's own scheme ("vantrel://…"), from the program's
// start, from the running program and from a second launch.

import { invoke, listen } from "../platform/bridge";
import { pageLogger } from "./pageLogger";
import { texts } from "./texts";
import { showToast } from "./toasts";

export type Navigate = (to: string, options?: { state?: unknown; replace?: boolean }) => unknown;

interface Parts {
  section: string;
  rest: string;
  url: URL;
}

function partsOf(url: URL): Parts {
  if (url.host) {
    return { section: url.host.toLowerCase(), rest: url.pathname.replace(/^\/+/, ""), url };
  }
  const segments = url.pathname.replace(/^\/+/, "").split("/");
  const [first = "", ...others] = segments;
  return { section: first.toLowerCase(), rest: others.join("/").replace(/^\/+/, ""), url };
}

function refuseStaleSignIn(kind: "auth" | "oauth", navigate: Navigate): true {
  pageLogger.warn(`[deep-link] vantrel://${kind} avec JWT déprécié (SEC-03) — ignoré`);
  showToast("error", texts.staleSignInTitle, texts.staleSignInBody);
  navigate("/auth", { state: { error: texts.staleSignInBody } });
  return true;
}

// True when the link was acted on. Never throws.
export function handleDeepLink(link: string, navigate: Navigate): boolean {
  let url: URL;
  try {
    url = new URL(link);
  } catch {
    pageLogger.warn("[deep-link] URL malformée:", link);
    return false;
  }
  if (url.protocol !== "vantrel:") {
    pageLogger.warn("[deep-link] protocole non supporté:", url.protocol);
    return false;
  }
  const { section, rest } = partsOf(url);
  const hasToken = url.searchParams.has("token");
  switch (section) {
    case "meeting":
    case "meetings":
      if (!rest) return false;
      navigate(`/meetings/${encodeURIComponent(rest)}`);
      return true;
    case "auth":
    case "oauth":
      return rest || hasToken ? refuseStaleSignIn(section, navigate) : false;
    case "share":
    case "shared":
      if (!rest) return false;
      navigate(`/shared/${encodeURIComponent(rest)}`);
      return true;
    default:
      pageLogger.warn("[deep-link] section inconnue:", section);
      return false;
  }
}

// The argument list of a "second-instance-launched" payload.
export function secondInstanceArgs(payload: unknown): unknown[] {
  if (Array.isArray(payload)) return payload;
  if (payload && typeof payload === "object" && Array.isArray((payload as { args?: unknown }).args)) {
    return (payload as { args: unknown[] }).args;
  }
  return [];
}

function safely(link: string, navigate: Navigate): boolean {
  try {
    return handleDeepLink(link, navigate);
  } catch {
    return false;
  }
}

export async function installDeepLinkSources(navigate: Navigate): Promise<void> {
  try {
    const links = (await invoke("plugin:deep-link|get_current")) ?? [];
    for (const link of links) {
      if (typeof link === "string" && safely(link, navigate)) break;
    }
  } catch {
    pageLogger.warn("[deep-link] getCurrent() échoué");
  }
  try {
    await listen("deep-link", ({ payload }) => {
      if (typeof payload === "string") safely(payload, navigate);
    });
  } catch {
    pageLogger.warn('[deep-link] listen("deep-link") échoué');
  }
  try {
    await listen("second-instance-launched", ({ payload }) => {
      const link = secondInstanceArgs(payload).find((arg): arg is string => typeof arg === "string" && arg.startsWith("vantrel://"));
      if (link !== undefined) safely(link, navigate);
    });
  } catch {
    pageLogger.warn('[deep-link] listen("second-instance-launched") échoué');
  }
}
