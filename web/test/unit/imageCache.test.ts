import { afterEach, beforeEach, expect, it, vi } from "vitest";

import { base64Of, createImageCache } from "../../shell/imageCache";
import { bustProfilePictureCache, formatImageUrl } from "../../shell/imageUrls";
import { installMockBridge, removeMockBridge, type InstalledBridge } from "../mock-bridge/install";

let bridge: InstalledBridge;
let disk: Map<string, { data: string; mime: string }>;
beforeEach(() => {
  bridge = installMockBridge();
  disk = new Map();
  bridge.desktop.answer("image_cache_get", ({ url }) => disk.get(String(url)) ?? null);
  bridge.desktop.answer("image_cache_put", ({ url, dataBase64, mime }) => {
    disk.set(String(url), { data: String(dataBase64), mime: String(mime) });
    return null;
  });
});
afterEach(removeMockBridge);

const PICTURE = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0xff, 0x00, 0xfe]);

function cache(reply: () => Response = () => new Response(PICTURE, { headers: { "Content-Type": "image/png" } })) {
  const send = vi.fn<(address: string) => Promise<Response>>(() => Promise.resolve(reply()));
  let n = 0;
  const made: Blob[] = [];
  const images = createImageCache({
    send,
    objectUrl: (blob) => {
      made.push(blob);
      return `blob:${String(++n)}`;
    },
  });
  return { images, send, made };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

it("two asks at once make one cache read and one fetch; the bytes are stored as bare Base64 under the address without its query", async () => {
  const { images, send } = cache();
  const [a, b] = await Promise.all([images.get("https://cdn.example.test/p.png?v=1"), images.get("https://cdn.example.test/p.png?v=1")]);
  expect([a, b]).toEqual(["blob:1", "blob:1"]);
  await settle();
  expect(bridge.desktop.callsOf("image_cache_get").map((c) => c.args)).toEqual([{ url: "https://cdn.example.test/p.png" }]);
  expect(send.mock.calls.map((c) => c[0])).toEqual(["https://cdn.example.test/p.png?v=1"]);
  expect(disk.get("https://cdn.example.test/p.png")).toEqual({ data: Buffer.from(PICTURE).toString("base64"), mime: "image/png" });
});

it("the next run finds the picture on disk, whatever its version mark, without the network", async () => {
  const first = cache();
  await first.images.get("https://cdn.example.test/p.png?v=1");
  await settle();
  const next = cache(() => {
    throw new Error("offline");
  });
  expect(await next.images.get("https://cdn.example.test/p.png?v=2")).toBe("blob:1");
  expect(next.send).not.toHaveBeenCalled();
  expect(new Uint8Array(await (next.made[0] as Blob).arrayBuffer())).toEqual(PICTURE);
  expect(next.made[0]?.type).toBe("image/png");
});

it("a picture without a content type is kept as application/octet-stream", async () => {
  const { images } = cache(() => new Response(PICTURE));
  await images.get("https://cdn.example.test/q");
  await settle();
  expect(disk.get("https://cdn.example.test/q")?.mime).toBe("application/octet-stream");
});

it("a 404 rejects with its address and status, and nothing is cached", async () => {
  const { images } = cache(() => new Response("no", { status: 404 }));
  await expect(images.get("https://cdn.example.test/x.png")).rejects.toEqual(new Error("fetch https://cdn.example.test/x.png → HTTP 404"));
  await settle();
  expect(disk.size).toBe(0);
});

it("an empty address answers empty text without any call", async () => {
  const { images, send } = cache();
  expect(await images.get("")).toBe("");
  expect(send).not.toHaveBeenCalled();
  expect(bridge.desktop.callsOf("image_cache_get")).toEqual([]);
});

it("Base64 of every byte value matches the standard encoding", () => {
  const all = new Uint8Array(70_000).map((_v, i) => i % 256);
  expect(base64Of(all)).toBe(Buffer.from(all).toString("base64"));
});

it.each([
  ["/media/a.png?x=1", "https://api.vantrel.app/media/a.png?v=5"],
  ["media/b.png", "https://api.vantrel.app/media/b.png?v=5"],
  ["https://vantrel.app/c.png?sig=1", "https://vantrel.app/c.png?v=5"],
])("formatImageUrl(%s) shows %s, the same mark until busted", (address, shown) => {
  bustProfilePictureCache();
  expect(formatImageUrl(address, () => 5)).toBe(shown);
  expect(formatImageUrl(address, () => 9)).toBe(shown);
  bustProfilePictureCache(address);
  expect(formatImageUrl(address, () => 9)).toBe(shown.replace("v=5", "v=9"));
  expect(formatImageUrl(null)).toBeNull();
});
