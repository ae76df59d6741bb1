// Files dropped on the window from the desktop arrive as paths: the ones
// kept, and the file made of the first one's bytes.

export const DROPPED_AUDIO_EXTENSIONS = ["wav", "mp3", "m4a", "mp4", "webm", "ogg", "flac", "aac", "opus"] as const;

const TYPE_OF: Record<string, string> = {
  mp3: "audio/mpeg",
  m4a: "audio/mp4",
  mp4: "audio/mp4",
  webm: "audio/webm",
  ogg: "audio/ogg",
  opus: "audio/ogg",
  flac: "audio/flac",
  aac: "audio/aac",
};

function extensionOf(path: string): string {
  const name = baseName(path);
  const dot = name.lastIndexOf(".");
  return dot >= 0 ? name.slice(dot + 1).toLowerCase() : "";
}

// The last component of a path ("" for a path ending in a separator).
export function baseName(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? "";
}

// The paths of audio or video files, in the order given.
export function droppedAudioPaths(paths: unknown): string[] {
  if (!Array.isArray(paths)) return [];
  return paths.filter((path): path is string => typeof path === "string" && (DROPPED_AUDIO_EXTENSIONS as readonly string[]).includes(extensionOf(path)));
}

export const droppedFileType = (path: string): string => TYPE_OF[extensionOf(path)] ?? "audio/wav";

export const droppedFileName = (path: string): string => baseName(path) || "fichier.audio";

export function droppedFile(path: string, bytes: Uint8Array): File {
  return new File([bytes as BlobPart], droppedFileName(path), { type: droppedFileType(path) });
}

// A file chosen or dropped in the page that the import takes.
export const isMediaFile = (file: { type: string }): boolean => file.type.startsWith("audio/") || file.type.startsWith("video/");
