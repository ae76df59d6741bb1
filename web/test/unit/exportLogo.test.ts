import { afterEach, beforeEach, expect, it, vi } from "vitest";

import { absoluteAddress, forgetExportLogos, loadExportLogo } from "../../data/exports/logo";

const PNG_BYTES = [0x89, 0x50, 0x4e, 0x47];
let asked: string[];

beforeEach(() => {
  vi.useFakeTimers({ now: new Date("2026-03-12T09:00:00Z"), toFake: ["Date"] });
  forgetExportLogos();
  asked = [];
  vi.stubGlobal("fetch", (input: string, init: RequestInit) => {
    asked.push(`${input} ${String(init.credentials)}`);
    if (input.endsWith("/missing.png")) return Promise.resolve(new Response("", { status: 404 }));
    return Promise.resolve(new Response(new Uint8Array(PNG_BYTES), { headers: { "Content-Type": "image/png" } }));
  });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

it.each([
  ["/uploads/logo.png", "https://api.vantrel.app/uploads/logo.png"],
  ["uploads/logo.png", "https://api.vantrel.app/uploads/logo.png"],
  ["https://cdn.example.fr/l.png", "https://cdn.example.fr/l.png"],
])("%s is fetched from %s", (address, absolute) => {
  expect(absoluteAddress(address, "https://api.vantrel.app/")).toBe(absolute);
});

it("a logo is fetched once per address for 30 minutes, without credentials", async () => {
  const first = await loadExportLogo("/uploads/logo.png", "https://api.vantrel.app");
  expect(first).toMatchObject({ format: "PNG", data: new Uint8Array(PNG_BYTES) });
  await loadExportLogo("/uploads/logo.png", "https://api.vantrel.app");
  await loadExportLogo("/uploads/other.jpg", "https://api.vantrel.app");
  vi.setSystemTime(new Date("2026-03-12T09:29:59Z"));
  await loadExportLogo("/uploads/logo.png", "https://api.vantrel.app");
  expect(asked).toEqual(["https://api.vantrel.app/uploads/logo.png omit", "https://api.vantrel.app/uploads/other.jpg omit"]);
  vi.setSystemTime(new Date("2026-03-12T09:30:01Z"));
  await loadExportLogo("/uploads/logo.png", "https://api.vantrel.app");
  expect(asked).toHaveLength(3);
});

it("a logo that cannot be loaded is left out; a data address is used as it is", async () => {
  expect(await loadExportLogo("/missing.png", "https://api.vantrel.app")).toBeNull();
  const inline = await loadExportLogo("data:image/jpeg;base64,/9j/", "https://api.vantrel.app");
  expect(inline).toMatchObject({ format: "JPEG", width: 100, height: 50 });
  expect(asked).toEqual(["https://api.vantrel.app/missing.png omit"]);
});
