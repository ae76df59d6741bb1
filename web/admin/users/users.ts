// The users tab's rules: the creation record and its checks, picture
// addresses, the paging of the whole list, the Word Boost words and the
// record page's figures.

import { ownPicture } from "../../shell/imageUrls";
import { settings } from "../../shell/settings";
import { normalizeTranscriptionProvider, type TranscriptionProvider } from "../../ui/transcriptionProviders";

export interface AdminUser {
  id: string | number;
  email?: string;
  full_name?: string | null;
  profile_picture_url?: string | null;
  oauth_provider?: string | null;
  is_active?: boolean;
  is_online?: boolean;
  last_activity?: string | null;
  created_at?: string | null;
  meeting_count?: number;
  transcription_provider?: string | null;
  onboarding_status?: string | null;
}

export interface UsersPage {
  users: AdminUser[];
  pagination?: { pages?: number; total?: number };
}

export const USERS_PAGE_LIMIT = 50;
export const ALL_USERS_LIMIT = 10_000;
export const SEARCH_DELAY_MS = 500;
export const USERS_REFRESH_MS = 60_000;
export const MAX_PICTURE_BYTES = 5_242_880;
export const PICTURE_TYPES = "image/jpeg,image/png,image/gif,image/webp";
export const MAX_NOTES_LENGTH = 20_000;

export interface CreationForm {
  email: string;
  fullName: string;
  password: string;
  organizationId: string;
  sendCredentialsEmail: boolean;
  emailVerified: boolean;
  isActive: boolean;
}

export const EMPTY_CREATION: CreationForm = {
  email: "",
  fullName: "",
  password: "",
  organizationId: "",
  sendCredentialsEmail: true,
  emailVerified: true,
  isActive: true,
};

// The first refusal of the form, in order, or null when it may be sent.
export function creationProblem(form: CreationForm): string | null {
  if (form.email.trim() === "") return "L'email est requis";
  if (!form.sendCredentialsEmail && form.password.trim() === "") return "Sans envoi d'email, un mot de passe est obligatoire";
  return null;
}

export function creationRecord(form: CreationForm): Record<string, unknown> {
  const record: Record<string, unknown> = { email: form.email.trim().toLowerCase() };
  const name = form.fullName.trim();
  const password = form.password.trim();
  if (name) record.full_name = name;
  if (password) record.password = password;
  if (form.organizationId) record.organization_id = form.organizationId;
  record.email_verified = form.emailVerified;
  record.is_active = form.isActive;
  record.send_credentials_email = form.sendCredentialsEmail;
  return record;
}

// An absolute address as it is; any other under the public web origin;
// nothing for a picture on another site than the backend's or the maker's.
export function pictureAddress(address: string | null | undefined, origin: string = settings.publicWebOrigin): string | null {
  if (!address) return null;
  if (address.startsWith("http://") || address.startsWith("https://")) return ownPicture(address);
  return ownPicture(address.startsWith("/") ? `${origin}${address}` : `${origin}/${address}`);
}

// The letter standing in for a picture.
export function initialOf(user: Pick<AdminUser, "full_name" | "email">): string {
  const name = user.full_name?.trim();
  if (name) return name.charAt(0);
  return (user.email ?? "?").charAt(0).toUpperCase();
}

export type PageReader = (page: number, limit: number) => Promise<UsersPage>;

// Every user: page 1 of up to 10,000, then the further pages one after the other.
export async function fetchAllUsers(read: PageReader): Promise<AdminUser[]> {
  const first = await read(1, ALL_USERS_LIMIT);
  const users = [...(first.users ?? [])];
  const total = first.pagination?.total ?? 0;
  const pages = Math.ceil(total / ALL_USERS_LIMIT);
  for (let page = 2; page <= pages; page += 1) {
    const next = await read(page, ALL_USERS_LIMIT);
    users.push(...(next.users ?? []));
  }
  return users;
}

// The words of the Word Boost field: split at line breaks, commas and
// semicolons, trimmed, empty pieces dropped, each word once.
export function splitWords(text: string): string[] {
  const words: string[] = [];
  for (const piece of text.split(/[\n\r,;]+/)) {
    const word = piece.trim();
    if (word !== "" && !words.includes(word)) words.push(word);
  }
  return words;
}

// Case-insensitive substring of the full name or e-mail; empty keeps all.
export function matchesUser(user: AdminUser, search: string): boolean {
  const wanted = search.trim().toLowerCase();
  if (wanted === "") return true;
  return (user.full_name ?? "").toLowerCase().includes(wanted) || (user.email ?? "").toLowerCase().includes(wanted);
}

export const preselectedProvider = (stored: string | null | undefined): TranscriptionProvider => normalizeTranscriptionProvider(stored);

export type Tone = "success" | "warning" | "danger";

// The success rate's tone: 90 % and more success, 70 % and more warning.
export function successTone(rate: number | null | undefined): Tone | null {
  if (rate === null || rate === undefined) return null;
  if (rate >= 90) return "success";
  if (rate >= 70) return "warning";
  return "danger";
}

// The notes as stored: null for blanks, else the text as typed.
export const notesToStore = (text: string): string | null => (text.trim() === "" ? null : text);

// Durations of the usage card.
export function usageDuration(seconds: number | null | undefined): string {
  const value = seconds ?? 0;
  if (value < 60) return `${Math.round(value)}s`;
  const hours = Math.floor(value / 3600);
  const minutes = Math.floor((value % 3600) / 60);
  return hours > 0 ? `${hours}h ${minutes}m` : `${minutes}min`;
}

// Durations of the other cards.
export function cardDuration(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined) return "0h 0m";
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  return hours > 0 ? `${hours}h ${minutes}m` : `${minutes} min`;
}

// A total of seconds as the users tab's figure shows it.
export function totalHours(seconds: number | null | undefined): string {
  const value = seconds ?? 0;
  return `${Math.floor(value / 3600)}h ${Math.floor((value % 3600) / 60)}min`;
}

// The text of a refusal: the error's message, its `detail` when text, else the fallback.
export function refusalText(error: unknown, fallback: string, order: "message-first" | "detail-first" = "detail-first"): string {
  const record = typeof error === "object" && error !== null ? (error as { message?: unknown; detail?: unknown }) : {};
  const message = typeof record.message === "string" && record.message !== "" ? record.message : null;
  const detail = typeof record.detail === "string" && record.detail !== "" ? record.detail : null;
  const first = order === "message-first" ? (message ?? detail) : (detail ?? message);
  return first ?? fallback;
}

// The category of a transcription error; an unknown one is "internal".
export const errorCategory = (code: string, known: Readonly<Record<string, unknown>>): string => (Object.hasOwn(known, code) ? code : "internal");

// Error categories by count, largest first.
export function categoriesByCount(byCategory: Readonly<Record<string, number>> | null | undefined): [string, number][] {
  return Object.entries(byCategory ?? {}).sort((a, b) => b[1] - a[1]);
}

// A month's bar height in percent of the largest month, at least 2 %.
export function monthBarPercent(count: number, max: number): number {
  return Math.max(2, (count / Math.max(1, max)) * 100);
}
