// Saving a file the page made (an export, the log, a spreadsheet) where the
// user chooses. In the program: its save dialog, then its file write, which
// takes the bytes as a list of numbers and writes only to the path that
// dialog just returned. The window drops navigations off the application's
// origin, so a download link would do nothing there: the dialog is the one
// way. Outside the program (a plain browser) the save-file picker, else a
// download.
//
// A cancelled save fails with the text "Sauvegarde annulée"; callers end
// silently on it (isSaveCancelled).

import { bytesForProgram, hasDesktopBridge, invoke } from "../platform/bridge";
import { pageLogger } from "./pageLogger";

export type FileKind = "pdf" | "docx" | "doc" | "markdown" | "txt" | "csv" | "xlsx";

interface KindInfo {
  filter: string;
  description: string;
  extension: string;
  type: string;
}

export const FILE_KINDS: Record<FileKind, KindInfo> = {
  pdf: { filter: "Document PDF", description: "Document PDF", extension: "pdf", type: "application/pdf" },
  docx: {
    filter: "Document Word",
    description: "Document Word",
    extension: "docx",
    type: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  },
  doc: {
    filter: "Document Word (ancien)",
    description: "Document Word (ancien format)",
    extension: "doc",
    type: "application/msword",
  },
  markdown: { filter: "Document Markdown", description: "Document Markdown", extension: "md", type: "text/markdown" },
  txt: { filter: "Fichier texte", description: "Fichier texte", extension: "txt", type: "text/plain" },
  csv: { filter: "Fichier CSV", description: "Fichier CSV", extension: "csv", type: "text/csv" },
  xlsx: {
    filter: "Classeur Excel",
    description: "Classeur Excel",
    extension: "xlsx",
    type: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
  },
};

export const SAVE_CANCELLED = "Sauvegarde annulée";

export function isSaveCancelled(error: unknown): boolean {
  return error instanceof Error && error.message === SAVE_CANCELLED;
}

// A failure of the save itself, already written to the log.
export class SaveFailure extends Error {
  constructor(cause: unknown) {
    super(cause instanceof Error ? cause.message : String(cause), { cause });
    this.name = "SaveFailure";
  }
}

export type SaveContent = Blob | Uint8Array | string;

async function bytesOf(content: SaveContent): Promise<Uint8Array> {
  if (content instanceof Uint8Array) return content;
  if (typeof content === "string") return new TextEncoder().encode(content);
  return new Uint8Array(await content.arrayBuffer());
}

// The file-name filter the save dialog shows for a kind (any unknown kind
// gets the text-file one).
export function saveDialogFilter(kind: string): { name: string; extensions: string[] } {
  const info = FILE_KINDS[kind as FileKind] ?? FILE_KINDS.txt;
  return { name: info.filter, extensions: [info.extension] };
}

// How many of the program's save dialogs are open (the close of the main
// window asks nothing while one is).
let openSaveDialogs = 0;

export function isSaveDialogOpen(): boolean {
  return openSaveDialogs > 0;
}

async function askSavePath(fileName: string, kind: FileKind): Promise<string | null> {
  openSaveDialogs += 1;
  try {
    return await invoke("plugin:dialog|save", { options: { defaultPath: fileName, filters: [saveDialogFilter(kind)] } });
  } finally {
    openSaveDialogs -= 1;
  }
}

async function saveThroughProgram(bytes: Uint8Array, fileName: string, kind: FileKind): Promise<void> {
  const path = await askSavePath(fileName, kind);
  if (path === null || path === undefined || path === "") throw new Error(SAVE_CANCELLED);
  await invoke("plugin:fs|write_file", { path, data: bytesForProgram(bytes) });
}

interface PickerWindow {
  showSaveFilePicker?: (options: {
    suggestedName: string;
    types: { description: string; accept: Record<string, string[]> }[];
  }) => Promise<{ createWritable(): Promise<{ write(data: Blob): Promise<void>; close(): Promise<void> }> }>;
}

async function saveThroughPicker(blob: Blob, fileName: string, kind: FileKind): Promise<boolean> {
  const picker = (window as PickerWindow).showSaveFilePicker;
  if (!picker) return false;
  const info = FILE_KINDS[kind];
  try {
    const handle = await picker({
      suggestedName: fileName,
      types: [{ description: info.description, accept: { [info.type]: [`.${info.extension}`] } }],
    });
    const writable = await handle.createWritable();
    await writable.write(blob);
    await writable.close();
    return true;
  } catch (error) {
    if (error instanceof DOMException && error.name === "AbortError") throw new Error(SAVE_CANCELLED, { cause: error });
    pageLogger.warn("[FileSave] Erreur File System Access API, fallback download:", error);
    return false;
  }
}

function download(blob: Blob, fileName: string): void {
  const address = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = address;
  link.download = fileName;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(address), 1000);
}

// Saves the content under a name the user may change. Rejects with
// "Sauvegarde annulée" when the user cancels, else with a SaveFailure of the
// program's refusal (already logged).
export async function saveFile(content: SaveContent, fileName: string, kind: FileKind): Promise<void> {
  const bytes = await bytesOf(content);
  if (hasDesktopBridge()) {
    try {
      await saveThroughProgram(bytes, fileName, kind);
    } catch (error) {
      if (isSaveCancelled(error)) throw error;
      pageLogger.error("[FileSave] Échec de l'enregistrement:", error);
      throw new SaveFailure(error);
    }
    return;
  }
  // A blob keeps its own type (a text's encoding); the picker is still
  // offered the kind's plain type, as it takes no parameters.
  const blob = content instanceof Blob && content.type !== "" ? content : new Blob([bytes as BlobPart], { type: FILE_KINDS[kind].type });
  if (await saveThroughPicker(blob, fileName, kind)) return;
  download(blob, fileName);
}
