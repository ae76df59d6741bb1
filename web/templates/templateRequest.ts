// The made-to-measure template request form: its checks before sending,
// and the request built from it.

import type { ContactRequest } from "../data/contactRequest";
import { DEFAULT_CONTACT_SUBJECT } from "../data/contactRequest";
import { DEFAULT_PHONE_CODE, isPhoneComplete } from "../ui/phone";
import { TEMPLATE_REQUEST_CATEGORIES, templatesTexts as texts } from "./texts";

export interface RequestForm {
  name: string;
  email: string;
  company: string;
  phone: string;
  phoneCountryCode: string;
  message: string;
  selectedCategories: string[];
}

export const EMPTY_FORM: RequestForm = {
  name: "",
  email: "",
  company: "",
  phone: "",
  phoneCountryCode: DEFAULT_PHONE_CODE,
  message: "",
  selectedCategories: [],
};

export interface FieldErrors {
  email?: string;
  phone?: string;
}

export interface Checked {
  fieldErrors: FieldErrors;
  // Shown above the button; "" clears it.
  generalError: string;
  ready: boolean;
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function checkRequest(form: RequestForm): Checked {
  const name = form.name.trim();
  const email = form.email.trim();
  const phone = form.phone.trim();
  const fieldErrors: FieldErrors = {};
  if (email !== "" && !EMAIL.test(email)) fieldErrors.email = texts.emailInvalid;
  if (phone !== "" && !isPhoneComplete(phone, form.phoneCountryCode)) fieldErrors.phone = texts.phoneIncomplete;
  if (name === "" || email === "") return { fieldErrors, generalError: texts.missingFields, ready: false };
  const ready = Object.keys(fieldErrors).length === 0;
  return { fieldErrors, generalError: "", ready };
}

const labelOf = (id: string) => TEMPLATE_REQUEST_CATEGORIES.find(([known]) => known === id)?.[1] ?? id;

export function requestOf(form: RequestForm): ContactRequest {
  const company = form.company.trim();
  const phone = form.phone.trim();
  return {
    name: form.name,
    email: form.email,
    ...(company !== "" ? { company } : {}),
    ...(phone !== "" ? { phone } : {}),
    message: form.message || texts.defaultMessage,
    categories: form.selectedCategories.map(labelOf),
    subject: DEFAULT_CONTACT_SUBJECT,
  };
}

// The text a failed send shows: the backend's detail, else the error's
// message, else a general one.
export function sendFailureText(error: unknown): string {
  if (typeof error === "object" && error !== null) {
    const { detail, message } = error as { detail?: unknown; message?: unknown };
    if (typeof detail === "string" && detail !== "") return detail;
    if (typeof message === "string" && message !== "") return message;
  }
  return texts.sendFailed;
}
