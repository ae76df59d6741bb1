// Refusals as the backend's REST client gives them: each one is made by the
// client's own refusal code from a reply with the given status and body
// (an object or a list goes as JSON, a text as text/plain).

import { refusalOf, type BackendRefusal } from "../../../shell/backendApi";

export type RefusalBody = Record<string, unknown> | unknown[] | string | null;

export function refusal(status: number, body: RefusalBody = { detail: "Not Found" }, headers: Record<string, string> = {}): Promise<BackendRefusal> {
  const isText = typeof body === "string";
  const reply = new Response(body === null ? null : isText ? body : JSON.stringify(body), {
    status,
    headers: { "Content-Type": isText ? "text/plain" : "application/json", ...headers },
  });
  return refusalOf(reply);
}

// A promise that rejects as the client does when the backend refuses.
export async function refused(status: number, body?: RefusalBody, headers?: Record<string, string>): Promise<never> {
  throw await refusal(status, body, headers);
}
