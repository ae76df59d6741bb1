// A card's folders: the marks of the folders holding the meeting (read when
// the card is first shown) and the "Ajouter à un dossier" pop-over, which
// reads them again, lists every folder (those holding the meeting first,
// then by name) and files the meeting into a folder or takes it out.

import { useCallback, useEffect, useRef, useState } from "react";

import { folderService, useDataStore, type Folder } from "../data";
import { pageLogger } from "../shell/pageLogger";
import { uiSounds } from "../ui/soundDesign";
import { usePressOutside } from "../ui/usePressOutside";
import { exchangesTexts as T } from "./texts";

const idOf = (folder: { id: unknown }) => String(folder.id);
const byName = (a: Folder, b: Folder) => (a.name ?? "").localeCompare(b.name ?? "", "fr");

// The folders holding the meeting, or null when they could not be read.
async function foldersHolding(meetingId: string): Promise<Folder[] | null> {
  try {
    const listed: unknown = await folderService.listMeetingFolders(meetingId);
    return Array.isArray(listed) ? (listed as Folder[]) : [];
  } catch (failure) {
    pageLogger.warn("[MeetingCard] meeting folders unread:", failure);
    return null;
  }
}

export function CardFolders({ meetingId }: { meetingId: string }) {
  const folders = useDataStore((state) => state.folders);
  const [holding, setHolding] = useState<Folder[]>([]);
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const anchor = useRef<HTMLSpanElement>(null);

  const load = useCallback(async () => {
    const listed = await foldersHolding(meetingId);
    if (listed) setHolding(listed);
  }, [meetingId]);

  useEffect(() => {
    let live = true;
    void foldersHolding(meetingId).then((listed) => {
      if (live && listed) setHolding(listed);
    });
    return () => {
      live = false;
    };
  }, [meetingId]);

  usePressOutside(open, anchor, setOpen);

  const held = new Set(holding.map(idOf));
  const listed = [...folders.filter((folder) => held.has(idOf(folder))).sort(byName), ...folders.filter((folder) => !held.has(idOf(folder))).sort(byName)];

  const toggle = async (folder: Folder) => {
    if (busy) return;
    setBusy(true);
    uiSounds.click();
    try {
      if (held.has(idOf(folder))) await folderService.removeMeetingFromFolder(idOf(folder), meetingId);
      else await folderService.addMeetingToFolder(idOf(folder), meetingId);
    } catch (failure) {
      pageLogger.warn("[MeetingCard] folder change failed:", failure);
    }
    await useDataStore
      .getState()
      .fetchFolders(true)
      .catch(() => undefined);
    await load();
    setBusy(false);
  };

  return (
    <span className="card-folders-zone" ref={anchor} data-popover="">
      {holding.length > 0 ? (
        <span className="card-folders" aria-label={holding.map((folder) => folder.name ?? "").join(", ")}>
          {holding.slice(0, 3).map((folder) => (
            <span key={idOf(folder)} className="card-folder" style={{ background: folder.color ?? "#94a3b8" }} title={folder.name} />
          ))}
          {holding.length > 3 ? <span>{T.folderMore(holding.length - 3)}</span> : null}
        </span>
      ) : null}
      <button
        type="button"
        className="card-folders-button"
        aria-haspopup="true"
        aria-expanded={open}
        onClick={() => {
          if (!open) void load();
          setOpen(!open);
        }}
        onKeyDown={(event) => {
          if (event.key === "Escape" && open) {
            event.stopPropagation();
            setOpen(false);
          }
        }}
      >
        {T.addToFolder}
      </button>
      {open ? (
        <div
          className="kit-dropdown card-folders-popover"
          role="group"
          aria-label={T.addToFolder}
          onKeyDown={(event) => {
            if (event.key === "Escape") {
              event.stopPropagation();
              setOpen(false);
            }
          }}
        >
          {listed.length === 0 ? (
            <p>{T.noFolder}</p>
          ) : (
            listed.map((folder) => (
              <label key={idOf(folder)} className="card-folders-choice">
                <input type="checkbox" checked={held.has(idOf(folder))} disabled={busy} onChange={() => void toggle(folder)} />
                <span className="card-folder" style={{ background: folder.color ?? "#94a3b8" }} aria-hidden="true" />
                <span>{folder.name}</span>
              </label>
            ))
          )}
        </div>
      ) : null}
    </span>
  );
}
