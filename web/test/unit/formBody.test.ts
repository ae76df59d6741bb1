import { afterEach, expect, it } from "vitest";

import { nativeFetch } from "../../platform/bridge";
import { multipartBody } from "../../platform/formBody";
import { installMockBridge, removeMockBridge } from "../mock-bridge/install";

afterEach(() => removeMockBridge());

function sampleForm(): { form: FormData; bytes: Uint8Array } {
  const bytes = new Uint8Array(7_000).map((_, i) => (i * 31 + 7) & 255);
  const form = new FormData();
  form.append("file", new File([bytes], 'photo "1".jpg', { type: "image/jpeg" }));
  form.append("title", "Réunion\r\ndu lundi");
  form.append("bare", new Blob([new Uint8Array([1, 2])]));
  return { form, bytes };
}

it("a form's multipart body holds its fields and files byte for byte", async () => {
  const { form, bytes } = sampleForm();
  const { body, contentType } = multipartBody(form, "B0UND");
  expect(contentType).toBe("multipart/form-data; boundary=B0UND");
  const text = new TextDecoder("latin1").decode(await body.arrayBuffer());
  expect(text.startsWith('--B0UND\r\nContent-Disposition: form-data; name="file"; filename="photo %221%22.jpg"\r\nContent-Type: image/jpeg\r\n\r\n')).toBe(true);
  expect(text.endsWith("\r\n--B0UND--\r\n")).toBe(true);
  expect(text).toContain('name="bare"; filename="blob"\r\nContent-Type: application/octet-stream\r\n\r\n\u0001\u0002\r\n');

  const parsed = await new Response(body, { headers: { "Content-Type": contentType } }).formData();
  const file = parsed.get("file") as File;
  expect(new Uint8Array(await file.arrayBuffer())).toEqual(bytes);
  expect(parsed.get("title")).toBe("Réunion\r\ndu lundi");
});

it("the HTTP plug-in receives a form as that body, with its content type", async () => {
  let sent: RequestInit | undefined;
  installMockBridge({
    fetch: (_input, init) => {
      sent = init;
      return Promise.resolve(new Response("{}"));
    },
  });
  const { form } = sampleForm();
  await nativeFetch("https://api.vantrel.app/profile/upload-picture", {
    method: "POST",
    body: form,
    headers: { Authorization: "Bearer t-1" },
  });
  expect(sent?.body).toBeInstanceOf(Blob);
  const headers = new Headers(sent?.headers);
  expect(headers.get("Authorization")).toBe("Bearer t-1");
  expect(headers.get("Content-Type")).toMatch(/^multipart\/form-data; boundary=----vantrel-form-[0-9a-f]{24}$/);
});
