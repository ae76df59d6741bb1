// The store's record in storage: which part of the state is kept (the
// lists without full transcripts, and of each freshness record only its
// time), its text, and how it is laid over the state at start.

import type { StorageValue } from "zustand/middleware";

import type { Collection, DataState, DataStore } from "./dataStore";
import type { Meeting } from "./meeting";
import type { Contact } from "./shareService";
import type { Folder } from "./storeSources";
import type { Template } from "./templateService";

// The part of the state written to storage: the lists without full
// transcripts, and of each freshness record only its time.
export interface PersistedData {
  meetings: Meeting[];
  sharedMeetings: Meeting[];
  templates: Template[];
  defaultTemplateId: string | null;
  folders: Folder[];
  contacts: Contact[];
  meetingsMeta: { lastFetch: number | null };
  sharedMeetingsMeta: { lastFetch: number | null };
  templatesMeta: { lastFetch: number | null };
  foldersMeta: { lastFetch: number | null };
  contactsMeta: { lastFetch: number | null };
}

const META_KEYS = {
  meetings: "meetingsMeta",
  sharedMeetings: "sharedMeetingsMeta",
  templates: "templatesMeta",
  folders: "foldersMeta",
  contacts: "contactsMeta",
} as const satisfies Record<Collection, keyof DataState>;
export const metaKey = (collection: Collection) => META_KEYS[collection];

export function without(meeting: Meeting, fields: readonly string[]): Meeting {
  const copy: Meeting = { ...meeting };
  for (const field of fields) Reflect.deleteProperty(copy, field);
  return copy;
}

// A meeting without its full transcripts; the copy is kept per record, so
// that writing the record again after a small change costs little.
const lightCopies = new WeakMap<Meeting, Meeting>();
function withoutTranscripts(meeting: Meeting): Meeting {
  let light = lightCopies.get(meeting);
  if (!light) {
    light = "transcription" in meeting || "transcript" in meeting ? without(meeting, ["transcription", "transcript"]) : meeting;
    lightCopies.set(meeting, light);
  }
  return light;
}

const lightLists = new WeakMap<Meeting[], Meeting[]>();
function lightList(meetings: Meeting[]): Meeting[] {
  let light = lightLists.get(meetings);
  if (!light) {
    light = meetings.map(withoutTranscripts);
    lightLists.set(meetings, light);
  }
  return light;
}

export function projectionOf(state: DataState): PersistedData {
  return {
    meetings: lightList(state.meetings),
    sharedMeetings: lightList(state.sharedMeetings),
    templates: state.templates,
    defaultTemplateId: state.defaultTemplateId,
    folders: state.folders,
    contacts: state.contacts,
    meetingsMeta: { lastFetch: state.meetingsMeta.lastFetch },
    sharedMeetingsMeta: { lastFetch: state.sharedMeetingsMeta.lastFetch },
    templatesMeta: { lastFetch: state.templatesMeta.lastFetch },
    foldersMeta: { lastFetch: state.foldersMeta.lastFetch },
    contactsMeta: { lastFetch: state.contactsMeta.lastFetch },
  };
}

// The record's text, as JSON.stringify of the envelope writes it, but with
// the text of each meeting kept per record: after a change of one meeting
// only that one is serialised again. Records are never changed in place
// (every patch makes a new record), so a kept text stays true.
const recordTexts = new WeakMap<object, string>();
function recordText(record: unknown): string {
  if (typeof record !== "object" || record === null) return JSON.stringify(record) ?? "null";
  let text = recordTexts.get(record);
  if (text === undefined) {
    text = JSON.stringify(record);
    recordTexts.set(record, text);
  }
  return text;
}
const listText = (list: readonly unknown[]) => `[${list.map(recordText).join(",")}]`;

export function serialiseRecord(value: StorageValue<PersistedData>): string {
  const { meetings, sharedMeetings, ...rest } = value.state;
  const others = JSON.stringify(rest).slice(1, -1);
  const state = `{"meetings":${listText(meetings)},"sharedMeetings":${listText(sharedMeetings)}${others ? `,${others}` : ""}}`;
  return `{"state":${state},"version":${JSON.stringify(value.version)}}`;
}

// Whether two projections give the same record: the same lists and the
// same fetch times (a change of status alone writes nothing).
export function sameProjection(previous: PersistedData, next: PersistedData): boolean {
  const lists = ["meetings", "sharedMeetings", "templates", "folders", "contacts"] as const;
  return (
    lists.every((list) => previous[list] === next[list]) &&
    previous.defaultTemplateId === next.defaultTemplateId &&
    lists.every((list) => previous[`${list}Meta`].lastFetch === next[`${list}Meta`].lastFetch)
  );
}

export const COLLECTIONS: readonly Collection[] = ["meetings", "sharedMeetings", "templates", "folders", "contacts"];

// The persisted values laid over the current state; a restored list is
// always "stale", so the next fetch asks again whatever its age.
export function rehydrated(persisted: unknown, current: DataStore): DataStore {
  if (!persisted || typeof persisted !== "object") return current;
  const stored = persisted as Partial<PersistedData>;
  const next: DataStore = { ...current };
  for (const collection of COLLECTIONS) {
    const list = stored[collection];
    if (Array.isArray(list)) (next as unknown as Record<Collection, unknown[]>)[collection] = list;
    const lastFetch = stored[metaKey(collection)]?.lastFetch;
    const held = (next as unknown as Record<Collection, unknown[]>)[collection];
    next[metaKey(collection)] = {
      status: held.length > 0 ? "stale" : "idle",
      lastFetch: typeof lastFetch === "number" ? lastFetch : null,
      error: null,
    };
  }
  if ("defaultTemplateId" in stored) next.defaultTemplateId = stored.defaultTemplateId ?? null;
  return next;
}
