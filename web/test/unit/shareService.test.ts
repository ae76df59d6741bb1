import { afterEach, beforeEach, expect, it, vi } from "vitest";

import { createShareService, PERMISSIONS_UPDATED, type ShareService } from "../../data/shareService";
import { createBackendApi } from "../../shell/backendApi";
import { installMockBridge, removeMockBridge } from "../mock-bridge/install";

beforeEach(() => {
  installMockBridge();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => removeMockBridge());

const BASE = "https://backend.test";

// The real REST client over a stand-in transport: every request logged as
// "METHOD path body", answered by `answer` (status and JSON body).
function backend(answer: (method: string, path: string, body: unknown) => [number, unknown]) {
  const log: string[] = [];
  const api = createBackendApi(BASE, { token: () => "jeton", tryRefresh: () => Promise.resolve(false), verify: () => Promise.resolve(true) }, (url, init) => {
    const path = url.slice(BASE.length);
    const body = typeof init.body === "string" ? (JSON.parse(init.body) as unknown) : undefined;
    const [status, reply] = answer(init.method ?? "GET", path, body);
    log.push(`${init.method ?? "GET"} ${path}${body === undefined ? "" : ` ${JSON.stringify(body)}`} → ${String(status)}`);
    return Promise.resolve(new Response(JSON.stringify(reply), { status, headers: { "content-type": "application/json" } }));
  });
  return { service: createShareService(api), log };
}

const PREVIOUS = { role: "reader", includeTranscript: true } as const;
const NEXT = { role: "editor", includeTranscript: false } as const;

it.each([
  ["everything accepted", [200, 200], null, ["DELETE /api/meetings/m1/shares/u1 → 200", 'POST /api/meetings/m1/share {"share_id":"ABC123","role":"editor","include_transcript":false} → 200']],
  [
    "the new share refused",
    [200, 500, 200],
    "refusé",
    [
      "DELETE /api/meetings/m1/shares/u1 → 200",
      'POST /api/meetings/m1/share {"share_id":"ABC123","role":"editor","include_transcript":false} → 500',
      'POST /api/meetings/m1/share {"share_id":"ABC123","role":"reader","include_transcript":true} → 200',
    ],
  ],
  [
    "the new share and the restoring share refused",
    [200, 500, 500],
    "refusé",
    [
      "DELETE /api/meetings/m1/shares/u1 → 200",
      'POST /api/meetings/m1/share {"share_id":"ABC123","role":"editor","include_transcript":false} → 500',
      'POST /api/meetings/m1/share {"share_id":"ABC123","role":"reader","include_transcript":true} → 500',
    ],
  ],
  ["the revocation refused", [500], "refusé", ["DELETE /api/meetings/m1/shares/u1 → 500"]],
] as const)("updateSharePermissions with %s", async (_name, statuses, failure, requests) => {
  let index = 0;
  const { service, log } = backend(() => {
    const status = statuses[index++] ?? 200;
    return [status, status === 200 ? { ok: true } : { detail: "refusé" }];
  });
  const update = service.updateSharePermissions("m1", "u1", "ABC123", NEXT, PREVIOUS);
  if (failure === null) await expect(update).resolves.toEqual({ success: true, message: PERMISSIONS_UPDATED });
  else await expect(update).rejects.toMatchObject({ detail: failure });
  expect(log).toEqual(requests);
});

it.each([
  ["getShareId", "GET /api/me/share-id", (s: ShareService) => s.getShareId()],
  ["shareMeeting", 'POST /api/meetings/m1/share {"share_id":"ABC123","role":"reader","include_transcript":false}', (s: ShareService) => s.shareMeeting("m1", "ABC123")],
  ["revokeShare", "DELETE /api/meetings/m1/shares/u1", (s: ShareService) => s.revokeShare("m1", "u1")],
  ["getSharedWithMe", "GET /api/meetings/shared-with-me", (s: ShareService) => s.getSharedWithMe()],
  ["getContacts", "GET /api/me/contacts", (s: ShareService) => s.getContacts()],
  ["deleteContact", "DELETE /api/me/contacts/c1", (s: ShareService) => s.deleteContact("c1")],
  ["addContact", 'POST /api/me/contacts {"share_id":"ABC123"}', (s: ShareService) => s.addContact("ABC123")],
  ["getShareHistory", "GET /api/me/shares/history", (s: ShareService) => s.getShareHistory()],
])("%s asks %s and passes a refusal on", async (_name, request, call) => {
  const { service, log } = backend(() => [500, { detail: "non" }]);
  await expect(call(service)).rejects.toMatchObject({ status: 500, detail: "non" });
  expect(log).toEqual([`${request} → 500`]);
});

it("the folders shared with the user come back empty on a failure", async () => {
  const { service } = backend(() => [500, { detail: "non" }]);
  await expect(service.getReceivedFolderShares()).resolves.toEqual([]);
});

it.each([
  ["its own picture", { contact_profile_picture: "/p/a.png", profile_picture_url: "/p/b.png" }, /^https:\/\/api\.vantrel\.app\/p\/a\.png\?v=\d+$/],
  ["the profile picture", { profile_picture_url: "https://vantrel.app/b.png" }, /^https:\/\/vantrel\.app\/b\.png\?v=\d+$/],
  ["a picture on another site", { profile_picture_url: "https://cdn.test/b.png" }, null],
  ["no picture", {}, null],
])("a contact with %s shows it as its picture", async (_name, fields, picture) => {
  const { service } = backend(() => [200, [{ id: "c1", ...fields }]]);
  const [contact] = await service.getContacts();
  if (picture === null) expect(contact?.contact_profile_picture).toBeNull();
  else expect(contact?.contact_profile_picture).toMatch(picture);
});
