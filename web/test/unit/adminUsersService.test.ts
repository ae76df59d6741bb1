import { describe, expect, it } from "vitest";

import { createAdminUsersService, type AdminUsersServiceParts } from "../../data/adminUsersService";
import { createBackendApi } from "../../shell/backendApi";

const BASE = "https://api.example.test";

interface Sent {
  method: string;
  url: string;
  body: unknown;
}

const json = (status: number, value: unknown) => new Response(JSON.stringify(value), { status, headers: { "Content-Type": "application/json" } });

// The service on the real REST client, whose requests a route answers.
function service(route: () => Response, parts: Partial<AdminUsersServiceParts> = {}) {
  const sent: Sent[] = [];
  const send = (url: string, init: RequestInit) => {
    const method = init.method ?? "GET";
    const body = typeof init.body === "string" ? (JSON.parse(init.body) as unknown) : init.body;
    sent.push({ method, url, body });
    return Promise.resolve(route());
  };
  const hooks = { token: () => "t-1", tryRefresh: () => Promise.resolve(false), verify: () => Promise.resolve(true) };
  const api = createBackendApi(BASE, hooks, send);
  const users = createAdminUsersService({ api, verify: () => Promise.resolve(true), ...parts });
  return { users, sent };
}

describe("the back office's users", () => {
  it("lists with its query keys in order", async () => {
    const { users, sent } = service(() => json(200, { users: [] }));
    await users.getAdminUsers(2, 25, "ana", "email", "asc");
    await users.getAdminUsers();
    expect(sent.map((s) => s.url.slice(BASE.length))).toEqual(["/admin/users?page=2&limit=25&sort_by=email&sort_order=asc&search=ana", "/admin/users?page=1&limit=50"]);
  });

  it("a picture reply without its address fails", async () => {
    const { users, sent } = service(() => json(200, { ok: true }));
    await expect(users.uploadAdminUserPicture(4, new File(["x"], "a.png"))).rejects.toThrow("Réponse upload photo invalide");
    expect(sent[0]?.url).toBe(`${BASE}/admin/users/4/profile-picture`);
    expect((sent[0]?.body as FormData).get("file")).toBeInstanceOf(File);
  });

  it("an invalid session fails before any request", async () => {
    const { users, sent } = service(() => json(200, {}), { verify: () => Promise.resolve(false) });
    await expect(users.getAdminStats()).rejects.toThrow("Authentication token is invalid");
    expect(sent).toEqual([]);
  });
});
