// The organisation administration's real client over a REST client that
// answers from memory and records every request.

import { act } from "react";

import { typeInto } from "./adminFake";
import { createOrgAdminService, type OrgAdminService } from "../../../data/orgAdminService";
import type { BackendApi } from "../../../shell/backendApi";

export interface Request {
  method: string;
  path: string;
  body: unknown;
}

// The answer to a request: a value, or a thrown error for a refusal.
export type Answer = (request: Request) => unknown;

export function fakeOrgAdmin(answer: Answer): { service: OrgAdminService; requests: Request[]; sent: (method: string, prefix?: string) => Request[] } {
  const requests: Request[] = [];
  const call = (method: string, path: string, body?: unknown): Promise<never> => {
    const request = { method, path, body };
    requests.push(request);
    try {
      return Promise.resolve(answer(request) as never);
    } catch (error) {
      return Promise.reject(error as Error);
    }
  };
  const api: BackendApi = {
    baseUrl: "http://127.0.0.1:9",
    get: (path) => call("GET", path),
    post: (path, body) => call("POST", path, body),
    put: (path, body) => call("PUT", path, body),
    patch: (path, body) => call("PATCH", path, body),
    delete: (path) => call("DELETE", path),
  };
  return {
    service: createOrgAdminService(api),
    requests,
    sent: (method, prefix = "") => requests.filter((request) => request.method === method && request.path.startsWith(prefix)),
  };
}

export async function keyDown(element: Element, key: string): Promise<void> {
  await act(async () => {
    element.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
    await Promise.resolve();
  });
}

// A native drag event (the page reads no data from it).
export async function dragEvent(element: Element, type: "dragstart" | "dragover" | "drop" | "dragend"): Promise<void> {
  await act(async () => {
    element.dispatchEvent(new Event(type, { bubbles: true, cancelable: true }));
    await Promise.resolve();
  });
}

// A value typed into a React field, inside act.
export async function typeIn(field: HTMLInputElement | HTMLTextAreaElement, value: string): Promise<void> {
  await act(async () => {
    typeInto(field, value);
    await Promise.resolve();
  });
}
