import { afterEach, beforeEach, expect, it, vi } from "vitest";

import { createProfileService } from "../../data/profileService";
import type { BackendApi } from "../../shell/backendApi";
import { bustProfilePictureCache, formatImageUrl } from "../../shell/imageUrls";
import { installMockBridge, removeMockBridge } from "../mock-bridge/install";

interface Sent {
  method: string;
  path: string;
  body?: unknown;
  isFormData?: boolean;
}

function fakeApi(answer: (sent: Sent) => unknown) {
  const sent: Sent[] = [];
  const reply = (call: Sent) => {
    sent.push(call);
    try {
      return Promise.resolve(answer(call));
    } catch (error) {
      return Promise.reject(error as Error);
    }
  };
  const api = {
    baseUrl: "https://api.vantrel.app",
    get: (path: string) => reply({ method: "GET", path }),
    post: (path: string, body?: unknown, isFormData?: boolean) => reply({ method: "POST", path, body, isFormData }),
    put: (path: string, body?: unknown) => reply({ method: "PUT", path, body }),
    patch: (path: string, body?: unknown) => reply({ method: "PATCH", path, body }),
    delete: (path: string) => reply({ method: "DELETE", path }),
  } as BackendApi;
  return { api, sent };
}

beforeEach(() => {
  installMockBridge();
  localStorage.clear();
  bustProfilePictureCache();
});
afterEach(removeMockBridge);

it("a profile read is normalised and cached; a failed read answers with the cached one, else fails", async () => {
  let up = true;
  const { api } = fakeApi(() => {
    if (!up) throw new Error("Network connection error: Cannot connect to server.");
    return { id: "u1", email: "alice@example.fr", profile_picture_url: "/media/u1.png" };
  });
  const service = createProfileService(api);
  const read = await service.getUserProfile();
  expect(read.profile_picture_url).toMatch(/^https:\/\/api\.vantrel\.app\/media\/u1\.png\?v=\d+$/);
  expect(JSON.parse(localStorage.getItem("vantrel.cachedProfile") ?? "null")).toEqual(read);
  expect(service.getCachedUserProfile()).toEqual(read);
  up = false;
  expect(await service.getUserProfile()).toEqual(read);
  localStorage.clear();
  await expect(service.getUserProfile()).rejects.toThrow("Cannot connect");
});

it.each([
  ["{not json", null],
  ['"text"', null],
  ["[1]", null],
  ['{"id":"u1"}', { id: "u1" }],
])("a cached value %j reads as %j", (stored, read) => {
  localStorage.setItem("vantrel.cachedProfile", stored);
  expect(createProfileService(fakeApi(() => ({})).api).getCachedUserProfile()).toEqual(read);
});

it("a picture address is the same for the page's life, whatever its query, until an upload clears the cache", async () => {
  const first = formatImageUrl("/media/u1.png", () => 1000);
  expect(first).toBe("https://api.vantrel.app/media/u1.png?v=1000");
  expect(formatImageUrl("/media/u1.png?x=1", () => 2000)).toBe(first);
  const { api, sent } = fakeApi(() => ({ id: "u1", profile_picture_url: "/media/u1.png" }));
  const uploaded = await createProfileService(api).uploadProfilePicture(new File([new Uint8Array(10)], "me.png", { type: "image/png" }));
  expect(uploaded.profile_picture_url).not.toBe(first);
  expect(sent.map((call) => [call.method, call.path, call.isFormData, (call.body as FormData).get("file") instanceof File])).toEqual([["POST", "/profile/upload-picture", true, true]]);
});

it.each([
  [{ full_name: "Alice" }, { full_name: "Alice" }],
  [{ full_name: 42 }, {}],
  [{}, {}],
])("updating the profile with %j sends %j", async (changes, body) => {
  const { api, sent } = fakeApi(() => ({ id: "u1" }));
  await createProfileService(api).updateUserProfile(changes);
  expect(sent).toEqual([{ method: "PUT", path: "/profile/update", body }]);
});

it("the other account calls reach their endpoints", async () => {
  const { api, sent } = fakeApi(() => ({}));
  const service = createProfileService(api);
  await service.updateAvatarVariant("ring");
  await service.setUserPersona("cabinet");
  await service.setUserPlatformChoice("desktop");
  await service.saveOnboardingQuestionnaire({ persona: "cabinet" });
  await service.getOnboardingStatus();
  await service.changePassword("old-pass", "new-pass");
  await service.getContextBiasWords();
  await service.updateContextBiasWords(["Vantrel"]);
  await service.getOrgContextBiasWords();
  expect(sent.map((call) => [call.method, call.path, call.body])).toEqual([
    ["PUT", "/profile/update", { avatar_variant: "ring" }],
    ["PUT", "/profile/update", { persona: "cabinet" }],
    ["PUT", "/profile/update", { platform_choice: "desktop" }],
    ["PUT", "/profile/onboarding-questionnaire", { persona: "cabinet" }],
    ["GET", "/profile/onboarding-status", undefined],
    ["PUT", "/profile/change-password", { current_password: "old-pass", new_password: "new-pass" }],
    ["GET", "/profile/context-bias-words", undefined],
    ["PUT", "/profile/context-bias-words", { words: ["Vantrel"] }],
    ["GET", "/profile/context-bias-words/org", undefined],
  ]);
});

it("a storage that refuses writes leaves the profile read working", async () => {
  const storage = {
    getItem: () => null,
    setItem: vi.fn(() => {
      throw new Error("quota");
    }),
  };
  const { api } = fakeApi(() => ({ id: "u1" }));
  expect(await createProfileService(api, storage).getUserProfile()).toEqual({ id: "u1" });
  expect(storage.setItem).toHaveBeenCalledOnce();
});
