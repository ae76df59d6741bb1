import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, expect, it } from "vitest";

import type { ContactRequest } from "../../data/contactRequest";
import { MyTemplates } from "../../templates/MyTemplates";
import { checkRequest, EMPTY_FORM, requestOf, sendFailureText } from "../../templates/templateRequest";
import { refusal, refused } from "./support/refusals";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const EMAIL_ERROR = "Adresse e-mail invalide : elle doit contenir un « @ » et un domaine (ex. prenom.nom@entreprise.fr)";
const PHONE_ERROR = "Numéro incomplet — vérifiez le nombre de chiffres pour le pays sélectionné.";
const MISSING = "Veuillez remplir au moins votre nom et votre email.";

it.each<[string, Partial<typeof EMPTY_FORM>, unknown]>([
  ["a malformed e-mail and no name", { email: "marie@exemple" }, { fieldErrors: { email: EMAIL_ERROR }, generalError: MISSING, ready: false }],
  ["nothing at all", {}, { fieldErrors: {}, generalError: MISSING, ready: false }],
  ["an incomplete phone", { name: "Marie", email: "m@ex.fr", phone: "6 12" }, { fieldErrors: { phone: PHONE_ERROR }, generalError: "", ready: false }],
  ["an e-mail with a blank", { name: "Marie", email: "ma rie@ex.fr" }, { fieldErrors: { email: EMAIL_ERROR }, generalError: "", ready: false }],
  ["blanks around a good e-mail", { name: " Marie ", email: "  m@ex.fr " }, { fieldErrors: {}, generalError: "", ready: true }],
  ["a complete phone for its country", { name: "Marie", email: "m@ex.fr", phone: "555-123-4567", phoneCountryCode: "+1" }, { fieldErrors: {}, generalError: "", ready: true }],
])("checking %s", (_name, form, checked) => {
  expect(checkRequest({ ...EMPTY_FORM, ...form })).toEqual(checked);
});

it("the request names the categories' labels in selection order, and fills the message", () => {
  expect(requestOf({ ...EMPTY_FORM, name: " Marie ", email: "m@ex.fr", phone: " 6 12 34 56 78 ", selectedCategories: ["sections", "vocabulaire", "zz"] })).toEqual({
    name: " Marie ",
    email: "m@ex.fr",
    phone: "6 12 34 56 78",
    message: "Demande d'information sur les modèles personnalisés.",
    categories: ["Sections sur mesure", "Vocabulaire métier", "zz"],
    subject: "Demande de modèle de synthèse personnalisé",
  });
});

it.each([
  [refusal(429, { detail: "Trop de demandes", message: "x" }), "Trop de demandes"],
  [new Error("Network connection error: Cannot connect to server."), "Network connection error: Cannot connect to server."],
  [refusal(400, { detail: "" }), "Une erreur est survenue lors de l'envoi. Veuillez réessayer."],
  ["texte", "Une erreur est survenue lors de l'envoi. Veuillez réessayer."],
])("a failed send (case %#) reads %j", async (error, text) => {
  expect(sendFailureText(await error)).toBe(text);
});

let root: Root | undefined;
let host: HTMLElement;
beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
});
afterEach(() => {
  act(() => root?.unmount());
  host.remove();
});

function type(input: HTMLInputElement | HTMLTextAreaElement, value: string): void {
  const prototype = input instanceof HTMLInputElement ? HTMLInputElement.prototype : HTMLTextAreaElement.prototype;
  Object.getOwnPropertyDescriptor(prototype, "value")?.set?.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}
const field = (placeholder: string) => host.querySelector<HTMLInputElement>(`[placeholder="${placeholder}"]`) as HTMLInputElement;
const phone = () => host.querySelector<HTMLInputElement>('input[type="tel"]') as HTMLInputElement;
const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === text || b.textContent === text);

async function show(send: (request: ContactRequest) => Promise<unknown>) {
  root = createRoot(host);
  await act(async () => {
    root?.render(<MyTemplates send={send} />);
    await Promise.resolve();
  });
}

async function submit() {
  await act(async () => {
    button("Envoyer ma demande")?.click();
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

it("a new country re-formats the number's digits; the trunk-0 hint follows the country", async () => {
  await show(() => Promise.resolve({}));
  act(() => type(phone(), "06 12 34 56 78"));
  expect(phone().value).toBe("6 12 34 56 78");
  expect(host.textContent).toContain("Vous pouvez saisir avec ou sans le 0 au début");
  act(() => button("Indicatif du pays : France +33")?.click());
  const usa = [...host.querySelectorAll('[role="option"]')].find((option) => option.textContent.includes("USA / Canada"));
  act(() => (usa as HTMLElement).click());
  expect(phone().value).toBe("612-345-678");
  expect(phone().placeholder).toBe("000-000-0000");
  expect(host.querySelector('[role="listbox"]')).toBeNull();
  expect(host.textContent).not.toContain("Vous pouvez saisir avec ou sans le 0 au début");
});

it("a malformed e-mail with no name shows both errors and sends nothing; editing the e-mail clears its error", async () => {
  const sent: ContactRequest[] = [];
  await show((request) => {
    sent.push(request);
    return Promise.resolve({});
  });
  act(() => type(field("prenom.nom@entreprise.fr"), "marie@"));
  await submit();
  expect([...host.querySelectorAll('[role="alert"]')].map((alert) => alert.textContent)).toEqual([EMAIL_ERROR, MISSING]);
  expect(sent).toEqual([]);
  act(() => type(field("prenom.nom@entreprise.fr"), "marie@ex.fr"));
  expect([...host.querySelectorAll('[role="alert"]')].map((alert) => alert.textContent)).toEqual([MISSING]);
});

it("a failed send keeps the typed values behind Réessayer; a sent one empties the form", async () => {
  let fail = true;
  const sent: ContactRequest[] = [];
  await show((request) => {
    sent.push(request);
    return fail ? refused(503, { detail: "Service indisponible" }) : Promise.resolve({});
  });
  act(() => type(field("Votre nom"), "Marie"));
  act(() => type(field("prenom.nom@entreprise.fr"), "marie@ex.fr"));
  act(() => button("Identité visuelle")?.click());
  await submit();
  expect(host.querySelector('[role="alert"]')?.textContent).toBe("Erreur lors de l'envoiService indisponibleRéessayer");
  act(() => button("Réessayer")?.click());
  expect(field("Votre nom").value).toBe("Marie");
  fail = false;
  await submit();
  expect(host.querySelector('[role="status"]')?.textContent).toBe("Message envoyé !Nous vous répondrons dans les plus brefs délais.Envoyer un autre message");
  expect(sent.map((request) => request.categories)).toEqual([["Identité visuelle"], ["Identité visuelle"]]);
  act(() => button("Envoyer un autre message")?.click());
  expect([field("Votre nom").value, button("Identité visuelle")?.getAttribute("aria-pressed")]).toEqual(["", "false"]);
});
