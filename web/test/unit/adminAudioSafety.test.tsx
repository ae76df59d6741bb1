import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { adminService } from "../../admin/common/adminService";
import AudioSafetyTab from "../../admin/operations/AudioSafetyTab";
import { restoredTitle, type OrphanedFile } from "../../admin/operations/operations";
import { clearSessionToken, setSessionToken } from "../../shell/session";
import { currentToasts, dismissToast } from "../../shell/toasts";
import { installMockBridge, removeMockBridge } from "../mock-bridge/install";
import { buttonNamed, click, fakeAdminService, showAt, type Shown } from "./support/adminFake";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

beforeEach(() => installMockBridge());
afterEach(async () => {
  for (const toast of currentToasts()) dismissToast(toast.id);
  vi.unstubAllGlobals();
  await clearSessionToken();
  removeMockBridge();
});

it.each([
  ["reunion_du_lundi.final.webm", "reunion du lundi.final"],
  ["point.wav", "point"],
  ["sans_extension", "sans extension"],
  [".cache", ".cache"],
])("the restored title of %s is %s", (name, title) => {
  expect(restoredTitle(name)).toBe(title);
});

describe("the orphaned file's removal", () => {
  type Send = (input: string, init?: RequestInit) => Promise<Response>;

  it("is a DELETE with the JSON body and the bearer, straight to the backend", async () => {
    await setSessionToken("tok-9");
    const send = vi.fn<Send>(() => Promise.resolve(new Response('{"ok":true}', { status: 200, headers: { "Content-Type": "application/json" } })));
    vi.stubGlobal("fetch", send);
    await adminService.deleteAudio("/data/audio/a b.webm");
    const [address, init] = send.mock.calls[0] ?? [];
    expect(address).toMatch(/^https:\/\/[^?]+\/admin\/storage\/orphaned-audio$/);
    expect(init?.method).toBe("DELETE");
    expect(init?.headers).toEqual({ "Content-Type": "application/json", Authorization: "Bearer tok-9" });
    expect(JSON.parse(init?.body as string)).toEqual({ file_path: "/data/audio/a b.webm", confirm: true });
  });

  it.each<[string, number, string]>([
    ['{"detail":"Référencé par un meeting"}', 409, "Référencé par un meeting"],
    ["pas du json", 502, "HTTP 502"],
  ])("a refusal %s (%i) fails with %s; without a session the Authorization is empty", async (body, status, message) => {
    const send = vi.fn<Send>(() => Promise.resolve(new Response(body, { status })));
    vi.stubGlobal("fetch", send);
    await expect(adminService.deleteAudio("/x")).rejects.toThrow(message);
    expect((send.mock.calls[0]?.[1]?.headers as Record<string, string>).Authorization).toBe("");
  });
});

describe("the tab", () => {
  let shown: Shown | null = null;
  afterEach(() => {
    shown?.unmount();
    shown = null;
  });
  const host = () => {
    if (!shown) throw new Error("not shown");
    return shown.host;
  };
  const files: OrphanedFile[] = [
    { path: "/data/a/point_du_lundi.webm", filename: "point_du_lundi.webm", user_id: 3, user_name: "Léa", size_mb: 2.5, age_hours: 23.6 },
    { path: "/data/b/x.webm", filename: "x.webm", user_id: null, size_mb: 1, age_hours: 49 },
  ];
  async function open() {
    const fake = fakeAdminService([], {
      orphanSessions: () =>
        Promise.resolve({
          orphans: [
            { session_id: "abcdefghijkl", user_id: 3, age_minutes: 59, lock_present: true },
            { session_id: "s2", age_minutes: 90 },
          ],
          total_size_mb: 3,
        }),
      orphanedAudio: () => Promise.resolve({ orphaned: files, total_size_mb: 3.5 }),
    });
    shown = await showAt(<AudioSafetyTab service={fake.service} />, "/admin");
    return fake;
  }

  it("shows ages, locks and the owners' actions", async () => {
    const fake = await open();
    const text = host().textContent;
    expect(text).toContain("59 min");
    expect(text).toContain("2 h");
    expect(text).toContain("24h");
    expect(text).toContain("2j");
    expect(text).toContain("abcdefgh…");
    const forces = [...host().querySelectorAll<HTMLButtonElement>("button")].filter((button) => button.textContent === "Force");
    expect(forces.map((button) => button.disabled)).toEqual([true, false]);
    expect([...host().querySelectorAll("button")].filter((button) => button.textContent === "Restaurer")).toHaveLength(1);
    expect(fake.named("orphanedAudio")[0]?.args).toEqual([24]);
  });

  it("deletion asks first: Annuler sends nothing, yes sends the path", async () => {
    const fake = await open();
    const remove = () => [...host().querySelectorAll<HTMLButtonElement>("button")].filter((button) => button.textContent === "Supprimer")[1];
    await click(remove() ?? host());
    await click(buttonNamed(document, "Annuler"));
    expect(fake.named("deleteAudio")).toEqual([]);
    await click(remove() ?? host());
    await click(buttonNamed(document, "Supprimer définitivement"));
    expect(fake.named("deleteAudio").map((call) => call.args)).toEqual([["/data/b/x.webm"]]);
    expect(currentToasts().map((toast) => toast.title)).toContain("Fichier supprimé");
  });

  it("restoring sends the file name as the title, after a yes", async () => {
    const fake = await open();
    await click(buttonNamed(host(), "Restaurer"));
    await click(buttonNamed(document, "Créer le meeting et transcrire"));
    expect(fake.named("restoreAudio").map((call) => call.args)).toEqual([["/data/a/point_du_lundi.webm", 3, "point du lundi"]]);
    expect(currentToasts().map((toast) => toast.description)).toContain("Transcription en cours pour Léa.");
  });

  it("force-finalize asks first and tells the reply", async () => {
    const fake = await open();
    const force = [...host().querySelectorAll<HTMLButtonElement>("button")].filter((button) => button.textContent === "Force")[1];
    await click(force ?? host());
    expect(fake.named("forceFinalize")).toEqual([]);
    const dialog = document.querySelector('[role="alertdialog"]');
    await click(buttonNamed(dialog ?? host(), "Force"));
    expect(fake.named("forceFinalize").map((call) => call.args)).toEqual([["s2", ""]]);
    expect(currentToasts().map((toast) => toast.title)).toContain("Force-finalize lancé");
  });
});
