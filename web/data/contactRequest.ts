// The made-to-measure template request: sent to the maker's contact
// address through the backend, without the session (anyone may ask).

import { backendApi } from "../shell/backend";
import type { BackendApi } from "../shell/backendApi";

export const DEFAULT_CONTACT_SUBJECT = "Demande de modèle de synthèse personnalisé";

export interface ContactRequest {
  name: string;
  email: string;
  company?: string;
  phone?: string;
  message: string;
  categories?: string[];
  subject?: string;
}

export function contactRequestBody(request: ContactRequest) {
  return {
    name: request.name,
    email: request.email,
    company: request.company || "",
    phone: request.phone || "",
    message: request.message,
    categories: request.categories ?? [],
    subject: request.subject ?? DEFAULT_CONTACT_SUBJECT,
  };
}

export function sendContactRequest(request: ContactRequest, api: BackendApi = backendApi): Promise<unknown> {
  return api.post("/api/contact/send", contactRequestBody(request), false, false);
}
