// How the folder screens read the folder list: which folders start a tree,
// the chain above an open folder, and what a user may do with a folder.

import type { FolderMeetingEntry, FolderRecord } from "./folderService";
import { ancestorsOf, isTreeTop } from "./treeWalk";

// An id as text: the backend may send numbers.
export const idText = (value: unknown): string => (typeof value === "string" ? value : typeof value === "number" ? String(value) : "");
const parentOf = (folder: FolderRecord): string => idText(folder.parent_id).trim();

const byIdOf = (folders: readonly FolderRecord[]) => new Map(folders.map((folder) => [idText(folder.id), folder]));

// The folders shown at the top level: those without a parent, those whose
// parent is not in the list (the root of a shared sub-tree), and those on a
// cycle of parent links.
export function topLevelFolders(folders: readonly FolderRecord[]): FolderRecord[] {
  const byId = byIdOf(folders);
  return folders.filter((folder) => isTreeTop(idText(folder.id), byId, parentOf));
}

// The folders shown inside `parentId`; a folder on a cycle shows at the top
// level only.
export function subFoldersOf(folders: readonly FolderRecord[], parentId: string): FolderRecord[] {
  const byId = byIdOf(folders);
  return folders.filter((folder) => parentOf(folder) === parentId && !isTreeTop(idText(folder.id), byId, parentOf));
}

// The open folder's ancestors, root first, then the folder itself. The
// chain starts at the nearest folder shown at the top level.
export function folderBreadcrumb(folders: readonly FolderRecord[], openId: string): FolderRecord[] {
  const byId = byIdOf(folders);
  const open = byId.get(openId);
  if (open === undefined) return [];
  if (isTreeTop(openId, byId, parentOf)) return [open];
  const chain = ancestorsOf(openId, byId, parentOf);
  let start = 0;
  chain.forEach((folder, index) => {
    if (isTreeTop(idText(folder.id), byId, parentOf)) start = index;
  });
  return [...chain.slice(start), open];
}

export interface FolderRights {
  rename: boolean;
  share: boolean;
  addMeetings: boolean;
  removeMeetings: boolean;
  delete: boolean;
  createSubFolder: boolean;
  removeFromMySpace: boolean;
}

// A folder of one's own allows everything but leaving it; a shared one only
// what its permission flags set to exactly true allow.
export function folderRights(folder: Pick<FolderRecord, "is_shared" | "my_permissions">): FolderRights {
  if (folder.is_shared !== true) {
    return { rename: true, share: true, addMeetings: true, removeMeetings: true, delete: true, createSubFolder: true, removeFromMySpace: false };
  }
  const granted = folder.my_permissions ?? {};
  return {
    rename: granted.can_rename === true,
    share: granted.can_share === true,
    addMeetings: granted.can_add_meetings === true,
    removeMeetings: granted.can_remove_meetings === true,
    delete: false,
    createSubFolder: false,
    removeFromMySpace: true,
  };
}

// A folder's meetings, each once (the first entry stays), titled as in the
// user's own list when the meeting is there.
export function folderMeetings(entries: readonly FolderMeetingEntry[] | undefined, titles: ReadonlyMap<string, string | undefined>): FolderMeetingEntry[] {
  const seen = new Set<string>();
  const shown: FolderMeetingEntry[] = [];
  for (const entry of entries ?? []) {
    const id = idText(entry.meeting_id);
    if (seen.has(id)) continue;
    seen.add(id);
    const own = titles.get(id);
    shown.push(own !== undefined && own !== entry.title ? { ...entry, title: own } : entry);
  }
  return shown;
}
