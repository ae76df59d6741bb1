import { afterEach, beforeEach, expect, it } from "vitest";

import { contactRequestBody, sendContactRequest } from "../../data/contactRequest";
import { createTemplateService, proposedTemplate, templateLogoAddress, type Template } from "../../data/templateService";
import { createBackendApi } from "../../shell/backendApi";
import { installMockBridge, removeMockBridge } from "../mock-bridge/install";

const BASE = "https://api.example.test";

interface Sent {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
}

function backend(status = 200, answer: unknown = {}) {
  const sent: Sent[] = [];
  const api = createBackendApi(BASE, { token: () => "t-1", tryRefresh: () => Promise.resolve(false), verify: () => Promise.resolve(true) }, (url, init) => {
    sent.push({ url, method: init.method ?? "GET", headers: init.headers as Record<string, string>, body: init.body });
    return Promise.resolve(new Response(JSON.stringify(answer), { status, headers: { "Content-Type": "application/json" } }));
  });
  return { api, sent };
}

beforeEach(() => {
  installMockBridge();
});
afterEach(() => {
  removeMockBridge();
});

it.each<[string, (s: ReturnType<typeof createTemplateService>) => Promise<unknown>, string, string, unknown]>([
  ["the list", (s) => s.getTemplates(), "GET", "/api/templates/", undefined],
  ["a creation", (s) => s.createTemplate({ name: "N", content: "C" }), "POST", "/api/templates/", '{"name":"N","content":"C"}'],
  ["a change", (s) => s.updateTemplate("t/1", { logo_url: "/x.png" }), "PUT", "/api/templates/t%2F1", '{"logo_url":"/x.png"}'],
  ["a deletion", (s) => s.deleteTemplate("t1"), "DELETE", "/api/templates/t1", undefined],
])("%s goes to its address with the session", async (_name, act, method, path, body) => {
  const { api, sent } = backend();
  await act(createTemplateService(api));
  expect(sent.map((s) => [s.method, s.url, s.body, s.headers.Authorization])).toEqual([[method, BASE + path, body, "Bearer t-1"]]);
});

it("the list answers the backend's templates and default id as they came", async () => {
  const list = { templates: [{ id: "a", name: "A" }], default_template_id: "a" };
  const { api } = backend(200, list);
  await expect(createTemplateService(api).getTemplates()).resolves.toEqual(list);
});

it("a logo travels as the form's file field", async () => {
  const { api, sent } = backend(200, { logo_url: "/logos/a.png" });
  await expect(createTemplateService(api).uploadTemplateLogo("a", new File(["png"], "logo.png", { type: "image/png" }))).resolves.toEqual({ logo_url: "/logos/a.png" });
  const form = sent[0]?.body as FormData;
  expect(sent[0]?.url).toBe(`${BASE}/api/templates/a/upload-logo`);
  expect((form.get("file") as File).name).toBe("logo.png");
  expect(sent[0]?.headers["Content-Type"]).toBeUndefined();
});

it("a refusal reaches the caller unchanged", async () => {
  const { api } = backend(422, { detail: "Nom requis" });
  await expect(createTemplateService(api).createTemplate({ name: "", content: "" })).rejects.toMatchObject({ status: 422, detail: "Nom requis" });
});

it("the contact request goes without the session, empty fields as empty texts", async () => {
  const { api, sent } = backend();
  await sendContactRequest({ name: "Marie", email: "m@example.fr", message: "Bonjour" }, api);
  expect(sent).toHaveLength(1);
  expect(sent[0]?.url).toBe(`${BASE}/api/contact/send`);
  expect(sent[0]?.headers.Authorization).toBeUndefined();
  expect(JSON.parse(sent[0]?.body as string)).toEqual({
    name: "Marie",
    email: "m@example.fr",
    company: "",
    phone: "",
    message: "Bonjour",
    categories: [],
    subject: "Demande de modèle de synthèse personnalisé",
  });
  expect(contactRequestBody({ name: "a", email: "b", company: "C", phone: "6 12", message: "m", categories: ["Autre"], subject: "S" })).toEqual({
    name: "a",
    email: "b",
    company: "C",
    phone: "6 12",
    message: "m",
    categories: ["Autre"],
    subject: "S",
  });
});

it("logo addresses and the proposed template", () => {
  expect(templateLogoAddress("https://cdn.example/l.png", BASE)).toBe("https://cdn.example/l.png");
  expect(templateLogoAddress("/static/l.png", BASE)).toBe(`${BASE}/static/l.png`);
  expect(templateLogoAddress("static/l.png", BASE)).toBe(`${BASE}/static/l.png`);
  const t = (id: string, is_default = false) => ({ id, name: id, content: "", is_system: false, is_default, created_at: "" }) as Template;
  const list = [t("a"), t("b", true), t("c")];
  expect(proposedTemplate(list, "c")?.id).toBe("c");
  expect(proposedTemplate(list, "gone")?.id).toBe("b");
  expect(proposedTemplate([t("a"), t("c")], null)?.id).toBe("a");
  expect(proposedTemplate([], "a")).toBeUndefined();
});
