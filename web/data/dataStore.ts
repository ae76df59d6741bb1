// The page's one client store of the user's meetings, the meetings shared
// with the user, the summary templates, the folders and the contacts.
//
// Pages open on the last known lists (kept in IndexedDB across restarts),
// ask the store to refresh them, and patch them after their own changes.
// A list is asked of the backend again only when it is older than its
// time-to-live or was invalidated. No fetch ever rejects: a failure leaves
// the last good list with the status "error".

import { create, type StoreApi, type UseBoundStore } from "zustand";
import { persist } from "zustand/middleware";

import type { TextStorage } from "./idbStorage";
import type { Meeting } from "./meeting";
import { mergeFetchedWithOptimisticMeetings, sortNewestFirst } from "./optimisticMerge";
import { createSingleWriteStorage, type SingleWriteStorage } from "./persistWriter";
import { COLLECTIONS, metaKey, projectionOf, rehydrated, sameProjection, serialiseRecord, without, type PersistedData } from "./storeRecord";
import type { Contact } from "./shareService";
import type { Folder, StoreSources } from "./storeSources";
import type { Template, TemplateList } from "./templateService";
import { keepUnchanged, sameJson } from "./unchangedRecords";

export const DATA_STORE_RECORD = "vantrel-data-store";

export type CollectionStatus = "idle" | "loading" | "stale" | "fresh" | "error";

export interface CollectionMeta {
  status: CollectionStatus;
  lastFetch: number | null;
  error: string | null;
}

export type Collection = "meetings" | "sharedMeetings" | "templates" | "folders" | "contacts";

export const TIME_TO_LIVE_MS: Record<Collection, number> = {
  meetings: 30_000,
  sharedMeetings: 60_000,
  templates: 5 * 60_000,
  folders: 2 * 60_000,
  contacts: 10 * 60_000,
};

export const DAY_MS = 86_400_000;
export const UNKNOWN_ERROR = "Erreur inconnue";

export interface DataState {
  meetings: Meeting[];
  meetingsMeta: CollectionMeta;
  sharedMeetings: Meeting[];
  sharedMeetingsMeta: CollectionMeta;
  templates: Template[];
  defaultTemplateId: string | null;
  templatesMeta: CollectionMeta;
  folders: Folder[];
  foldersMeta: CollectionMeta;
  contacts: Contact[];
  contactsMeta: CollectionMeta;
}

export interface DataActions {
  fetchMeetings: (force?: boolean) => Promise<Meeting[]>;
  fetchSharedMeetings: (force?: boolean) => Promise<Meeting[]>;
  fetchTemplates: (force?: boolean) => Promise<Template[]>;
  fetchFolders: (force?: boolean) => Promise<Folder[]>;
  fetchContacts: (force?: boolean) => Promise<Contact[]>;
  fetchAll: (force?: boolean) => Promise<void>;
  fetchAllProgressive: (force?: boolean) => Promise<void>;

  invalidateMeetings: () => void;
  invalidateSharedMeetings: () => void;
  invalidateTemplates: () => void;
  invalidateFolders: () => void;
  invalidateContacts: () => void;
  invalidateAll: () => void;

  evictOldTranscripts: (days?: number) => number;
  clearOfflineContent: () => number;

  addMeeting: (meeting: Meeting) => void;
  updateMeeting: (id: string, patch: Partial<Meeting>) => void;
  removeMeeting: (id: string) => void;
  addTemplate: (template: Template) => void;
  updateTemplate: (id: string, patch: Partial<Template>) => void;
  removeTemplate: (id: string) => void;
  addFolder: (folder: Folder) => void;
  updateFolder: (id: string, patch: Partial<Folder>) => void;
  removeFolder: (id: string) => void;

  getMeetingById: (id: string) => Meeting | undefined;
  getTemplateById: (id: string) => Template | undefined;
  getFolderById: (id: string) => Folder | undefined;

  isStale: (collection: Collection) => boolean;
  reset: () => void;
}

export type DataStore = DataState & DataActions;

export interface DataStoreParts {
  sources: StoreSources;
  storage: TextStorage;
  now?: () => number;
  // Runs the three small fetches when the page is idle.
  whenIdle?: (task: () => void) => void;
  // Resolves when a fetched meeting list is laid over the held one; the page
  // ends its task there, so that reading a long reply and merging it are two
  // tasks with a frame between them. At once by default.
  beforeMerge?: () => Promise<void>;
}

export type DataStoreHook = UseBoundStore<StoreApi<DataStore>> & {
  persist: { hasHydrated(): boolean; rehydrate(): Promise<void>; onFinishHydration(listener: (state: DataStore) => void): () => void };
  // Resolves once every change so far is written.
  persisted(): Promise<void>;
};

const idle = (): CollectionMeta => ({ status: "idle", lastFetch: null, error: null });

export function emptyData(): DataState {
  return {
    meetings: [],
    meetingsMeta: idle(),
    sharedMeetings: [],
    sharedMeetingsMeta: idle(),
    templates: [],
    defaultTemplateId: null,
    templatesMeta: idle(),
    folders: [],
    foldersMeta: idle(),
    contacts: [],
    contactsMeta: idle(),
  };
}

export function errorMessage(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === "object" && error !== null) {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string" && message) return message;
  }
  return UNKNOWN_ERROR;
}

function createdAfterEpochBefore(meeting: Meeting, limit: number): boolean {
  if (!meeting.created_at) return false;
  const time = Date.parse(meeting.created_at);
  return !Number.isNaN(time) && time > 0 && time < limit;
}

const hasTexts = (meeting: Meeting) => Boolean(meeting.transcript_text) || Boolean(meeting.summary_text);

const withoutTexts = (meeting: Meeting): Meeting => without(meeting, ["transcript_text", "summary_text"]);

// The templates' reply as the store keeps it: its list or none, its default
// template's id or none.
function templatesOf(reply: Partial<TemplateList> | null | undefined): Pick<DataState, "templates" | "defaultTemplateId"> {
  const templates = Array.isArray(reply?.templates) ? reply.templates : [];
  const defaultId: unknown = reply?.default_template_id;
  return { templates, defaultTemplateId: typeof defaultId === "string" || typeof defaultId === "number" ? String(defaultId) : null };
}

function defaultWhenIdle(task: () => void): void {
  if (typeof requestIdleCallback === "function") requestIdleCallback(() => task(), { timeout: 3_000 });
  else setTimeout(task, 100);
}

export function createDataStore(parts: DataStoreParts): DataStoreHook {
  const now = parts.now ?? Date.now;
  const whenIdle = parts.whenIdle ?? defaultWhenIdle;
  const beforeMerge = parts.beforeMerge ?? (() => Promise.resolve());
  const storage: SingleWriteStorage<PersistedData> = createSingleWriteStorage<PersistedData>(parts.storage, {
    serialise: serialiseRecord,
    same: sameProjection,
  });
  const inFlight: { meetings: Promise<Meeting[]> | null; sharedMeetings: Promise<Meeting[]> | null } = {
    meetings: null,
    sharedMeetings: null,
  };

  const store = create<DataStore>()(
    persist(
      (set, get) => {
        const setMeta = (collection: Collection, meta: Partial<CollectionMeta>) => set((state) => ({ [metaKey(collection)]: { ...state[metaKey(collection)], ...meta } }));

        const outOfDate = (collection: Collection): boolean => {
          const lastFetch = get()[metaKey(collection)].lastFetch;
          return lastFetch === null || now() - lastFetch > TIME_TO_LIVE_MS[collection];
        };

        const usable = (collection: Collection) => !outOfDate(collection) && get()[metaKey(collection)].status === "fresh";

        // The meetings and the shared meetings: one request serves every
        // caller, and an empty answer never empties a held list.
        function fetchMeetingList(
          collection: "meetings" | "sharedMeetings",
          ask: () => Promise<Meeting[]>,
          settle: (fetched: Meeting[], held: Meeting[]) => Meeting[],
          force: boolean,
        ): Promise<Meeting[]> {
          if (!force && usable(collection)) return Promise.resolve(get()[collection]);
          const running = inFlight[collection];
          if (running) return running;
          // Known as under way before the first change of status, so that a
          // listener of that change asking again joins this fetch.
          let deliver!: (list: Meeting[]) => void;
          const fetch = new Promise<Meeting[]>((resolve) => {
            deliver = resolve;
          });
          inFlight[collection] = fetch;
          const run = async (): Promise<Meeting[]> => {
            const held = get()[collection];
            setMeta(collection, { status: held.length > 0 ? "stale" : "loading" });
            try {
              const fetched = sortNewestFirst(await ask());
              await beforeMerge();
              const current = get()[collection];
              if (fetched.length === 0 && current.length > 0) {
                setMeta(collection, { status: "stale", lastFetch: null, error: null });
                return current;
              }
              // The records that did not change stay the objects held.
              const list = keepUnchanged(settle(fetched, current), current);
              set({ [collection]: list, [metaKey(collection)]: { status: "fresh", lastFetch: now(), error: null } } as Partial<DataState>);
              return list;
            } catch (error) {
              setMeta(collection, { status: "error", error: errorMessage(error) });
              return get()[collection];
            } finally {
              inFlight[collection] = null;
            }
          };
          void run().then(deliver);
          return fetch;
        }

        // Templates, folders and contacts: the "loading" status is the only
        // guard, and the answer replaces the list even when it is empty.
        async function fetchSmallList<L>(collection: "templates" | "folders" | "contacts", ask: () => Promise<Partial<DataState>>, force: boolean): Promise<L> {
          const meta = get()[metaKey(collection)];
          const held = () => get()[collection] as unknown as L;
          if ((!force && usable(collection)) || meta.status === "loading") return held();
          setMeta(collection, { status: get()[collection].length > 0 ? "stale" : "loading" });
          try {
            const answer = await ask();
            set({ ...answer, [metaKey(collection)]: { status: "fresh", lastFetch: now(), error: null } } as Partial<DataState>);
          } catch (error) {
            setMeta(collection, { status: "error", error: errorMessage(error) });
          }
          return get()[collection] as L;
        }

        const invalidate = (collection: Collection) => setMeta(collection, { status: "stale" });

        const actions: DataActions = {
          fetchMeetings: (force = false) => fetchMeetingList("meetings", () => parts.sources.meetings(), mergeFetchedWithOptimisticMeetings, force),
          fetchSharedMeetings: (force = false) =>
            fetchMeetingList(
              "sharedMeetings",
              async () => (await parts.sources.sharedMeetings()).map((meeting) => ({ ...meeting, is_shared: true })),
              (fetched) => fetched,
              force,
            ),
          fetchTemplates: (force = false) => fetchSmallList<Template[]>("templates", async () => templatesOf(await parts.sources.templates()), force),
          fetchFolders: (force = false) => fetchSmallList<Folder[]>("folders", async () => ({ folders: await parts.sources.folders() }), force),
          fetchContacts: (force = false) => fetchSmallList<Contact[]>("contacts", async () => ({ contacts: await parts.sources.contacts() }), force),

          async fetchAll(force = false) {
            const self = get();
            await Promise.all([self.fetchMeetings(force), self.fetchSharedMeetings(force), self.fetchTemplates(force), self.fetchFolders(force), self.fetchContacts(force)]);
          },

          async fetchAllProgressive(force = false) {
            const self = get();
            await Promise.all([self.fetchMeetings(force), self.fetchSharedMeetings(force)]);
            whenIdle(() => {
              void Promise.all([self.fetchTemplates(force), self.fetchFolders(force), self.fetchContacts(force)]);
            });
          },

          invalidateMeetings: () => invalidate("meetings"),
          invalidateSharedMeetings: () => invalidate("sharedMeetings"),
          invalidateTemplates: () => invalidate("templates"),
          invalidateFolders: () => invalidate("folders"),
          invalidateContacts: () => invalidate("contacts"),
          invalidateAll: () => {
            for (const collection of COLLECTIONS) invalidate(collection);
          },

          evictOldTranscripts(days = 60) {
            const limit = now() - days * DAY_MS;
            const old = (meeting: Meeting) => hasTexts(meeting) && createdAfterEpochBefore(meeting, limit);
            const { meetings, sharedMeetings } = get();
            const count = meetings.filter(old).length;
            if (count === 0 && !sharedMeetings.some(old)) return 0;
            set({
              meetings: meetings.map((meeting) => (old(meeting) ? withoutTexts(meeting) : meeting)),
              sharedMeetings: sharedMeetings.map((meeting) => (old(meeting) ? withoutTexts(meeting) : meeting)),
            });
            return count;
          },

          clearOfflineContent() {
            const { meetings, sharedMeetings } = get();
            const count = meetings.filter(hasTexts).length;
            set({
              meetings: meetings.map((meeting) => (hasTexts(meeting) ? withoutTexts(meeting) : meeting)),
              sharedMeetings: sharedMeetings.map(withoutTexts),
            });
            return count;
          },

          addMeeting: (meeting) => set((state) => ({ meetings: [meeting, ...state.meetings] })),
          // A patch that changes nothing leaves the lists as they are.
          updateMeeting: (id, patch) => {
            let changed = false;
            const merge = (meeting: Meeting) => {
              if (meeting.id !== id) return meeting;
              const next = { ...meeting, ...patch };
              if (sameJson(next, meeting)) return meeting;
              changed = true;
              return next;
            };
            const { meetings, sharedMeetings } = get();
            const next = { meetings: meetings.map(merge), sharedMeetings: sharedMeetings.map(merge) };
            if (changed) set(next);
          },
          removeMeeting: (id) =>
            set((state) => ({
              meetings: state.meetings.filter((meeting) => meeting.id !== id),
              sharedMeetings: state.sharedMeetings.filter((meeting) => meeting.id !== id),
            })),
          addTemplate: (template) => set((state) => ({ templates: [template, ...state.templates] })),
          updateTemplate: (id, patch) => set((state) => ({ templates: state.templates.map((template) => (template.id === id ? { ...template, ...patch } : template)) })),
          removeTemplate: (id) => set((state) => ({ templates: state.templates.filter((template) => template.id !== id) })),
          addFolder: (folder) => set((state) => ({ folders: [folder, ...state.folders] })),
          updateFolder: (id, patch) => set((state) => ({ folders: state.folders.map((folder) => (folder.id === id ? { ...folder, ...patch } : folder)) })),
          removeFolder: (id) => set((state) => ({ folders: state.folders.filter((folder) => folder.id !== id) })),

          getMeetingById: (id) => get().meetings.find((meeting) => meeting.id === id) ?? get().sharedMeetings.find((meeting) => meeting.id === id),
          getTemplateById: (id) => get().templates.find((template) => template.id === id),
          getFolderById: (id) => get().folders.find((folder) => folder.id === id),

          isStale: outOfDate,
          reset: () => set(emptyData()),
        };

        return { ...emptyData(), ...actions };
      },
      {
        name: DATA_STORE_RECORD,
        version: 0,
        storage,
        partialize: (state) => projectionOf(state),
        // A record of another version is dropped.
        migrate: () => undefined as unknown as PersistedData,
        merge: (persisted, current) => rehydrated(persisted, current),
      },
    ),
  );

  return Object.assign(store, { persisted: () => storage.settled() });
}
