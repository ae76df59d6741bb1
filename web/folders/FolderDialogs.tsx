// The folders page's menu and dialogs: create and edit, delete, share with
// contacts or a share id, and add meetings one by one.

import { useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";

import {
  FOLDER_ROLES,
  idText,
  folderRoleLabel,
  useDataStore,
  type FolderForm,
  type FolderRecord,
  type FolderRights,
  type FolderRole,
  type FolderService,
  type FolderShare,
  type Meeting,
} from "../data";
import { pageLogger } from "../shell/pageLogger";
import { Dialog } from "../ui/Dialog";
import { formatDate } from "../ui/format";
import { TextButton } from "../ui/TextButton";
import { FolderLookFields } from "./FolderLookFields";
import { folderDurationLabel, nextFolderName, shareIdToSend, typedShareId, FOLDER_NAME_LIMIT } from "./folderLabels";
import { foldersTexts as T } from "./texts";

const MENU_WIDTH = 200;

export function FolderMenu(props: {
  anchor: HTMLButtonElement;
  rights: FolderRights;
  onClose: () => void;
  onEdit: () => void;
  onShare: () => void;
  onRemoveFromSpace: () => void;
  onDelete: () => void;
}) {
  const { anchor, rights, onClose } = props;
  const menu = useRef<HTMLDivElement>(null);
  const rect = anchor.getBoundingClientRect();
  const left = Math.max(0, Math.min(rect.right - MENU_WIDTH, window.innerWidth - 216));
  const entries: { label: string; run: () => void; danger?: boolean }[] = [
    ...(rights.rename ? [{ label: T.edit, run: props.onEdit }] : []),
    ...(rights.share ? [{ label: T.share, run: props.onShare }] : []),
    ...(rights.removeFromMySpace ? [{ label: T.removeFromSpace, run: props.onRemoveFromSpace }] : []),
    ...(rights.delete ? [{ label: T.delete, run: props.onDelete, danger: true }] : []),
  ];

  const close = (returnFocus: boolean) => {
    onClose();
    if (returnFocus) anchor.focus();
  };

  useLayoutEffect(() => {
    menu.current?.querySelector<HTMLButtonElement>("[role=menuitem]")?.focus();
  }, []);
  useEffect(() => {
    const outside = (event: MouseEvent) => {
      if (menu.current && !menu.current.contains(event.target as Node) && !anchor.contains(event.target as Node)) onClose();
    };
    document.addEventListener("mousedown", outside);
    return () => document.removeEventListener("mousedown", outside);
  }, [anchor, onClose]);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const items = [...(menu.current?.querySelectorAll<HTMLButtonElement>("[role=menuitem]") ?? [])];
    const at = items.indexOf(document.activeElement as HTMLButtonElement);
    const move = (to: number) => {
      event.preventDefault();
      items[(to + items.length) % items.length]?.focus();
    };
    if (event.key === "ArrowDown") move(at + 1);
    else if (event.key === "ArrowUp") move(at - 1);
    else if (event.key === "Home") move(0);
    else if (event.key === "End") move(items.length - 1);
    else if (event.key === "Escape" || event.key === "Tab") {
      event.preventDefault();
      close(true);
    }
  };

  return (
    <div ref={menu} className="folder-menu" role="menu" style={{ top: rect.bottom + 6, left, minWidth: MENU_WIDTH }} onKeyDown={onKeyDown}>
      {entries.map((entry) => (
        <button
          key={entry.label}
          type="button"
          role="menuitem"
          className={entry.danger ? "folder-menu-item folder-menu-item--danger" : "folder-menu-item"}
          onClick={() => {
            close(false);
            entry.run();
          }}
        >
          {entry.label}
        </button>
      ))}
    </div>
  );
}

function Modal({ title, onClose, children, busy = false }: { title: string; onClose: () => void; children: ReactNode; busy?: boolean }) {
  const id = useId();
  const panel = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    panel.current?.querySelector<HTMLElement>("input, button:not([disabled])")?.focus();
  }, []);
  return (
    <Dialog onClose={busy ? undefined : onClose} labelledBy={`${id}-title`} className="folders-dialog" boxRef={panel}>
      <h2 id={`${id}-title`}>{title}</h2>
      {children}
    </Dialog>
  );
}

export function FolderFormDialog(props: {
  title: string;
  submitLabel: string;
  initial: FolderForm;
  onLimit: (limit: number) => void;
  onSubmit: (form: FolderForm) => Promise<boolean>;
  onClose: () => void;
}) {
  const [form, setForm] = useState<FolderForm>(props.initial);
  const [busy, setBusy] = useState(false);
  const id = useId();
  const submit = async () => {
    if (form.name.trim() === "" || busy) return;
    setBusy(true);
    const done = await props.onSubmit(form);
    setBusy(false);
    if (done) props.onClose();
  };
  return (
    <Modal title={props.title} onClose={props.onClose} busy={busy}>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          void submit();
        }}
      >
        <label htmlFor={`${id}-name`}>{T.nameLabel}</label>
        <input
          id={`${id}-name`}
          value={form.name}
          placeholder={T.namePlaceholder}
          onChange={(event) => {
            const next = nextFolderName(form.name, event.target.value);
            if (next.reachedLimit) props.onLimit(FOLDER_NAME_LIMIT);
            setForm({ ...form, name: next.name });
          }}
        />
        <label htmlFor={`${id}-description`}>{T.descriptionLabel}</label>
        <textarea id={`${id}-description`} value={form.description} placeholder={T.descriptionPlaceholder} onChange={(event) => setForm({ ...form, description: event.target.value })} />
        <FolderLookFields
          look={form}
          classes={{ swatches: "folders-swatches", swatch: "folders-swatch", icons: "folders-icons", icon: "folders-icon-choice" }}
          onChange={(look) => setForm({ ...form, ...look })}
        />
        <div className="folders-dialog-buttons">
          <button type="button" className="folders-secondary" disabled={busy} onClick={props.onClose}>
            {T.cancel}
          </button>
          <button type="submit" className="folders-primary" disabled={busy || form.name.trim() === ""}>
            {busy ? <span className="kit-spinner kit-spinner--small kit-spinner--current" aria-label={props.submitLabel} /> : props.submitLabel}
          </button>
        </div>
      </form>
    </Modal>
  );
}

export function DeleteFolderDialog({ name, onConfirm, onClose }: { name: string; onConfirm: () => void; onClose: () => void }) {
  return (
    <Modal title={T.deleteTitle} onClose={onClose}>
      <p>
        {T.deleteBefore}
        <strong>{name}</strong>
        {T.deleteAfter}
      </p>
      <div className="folders-dialog-buttons">
        <TextButton className="folders-secondary" onClick={onClose} label={T.cancel} />
        <TextButton className="folders-danger" onClick={onConfirm} label={T.delete} />
      </div>
    </Modal>
  );
}

export function FolderShareDialog(props: { folder: FolderRecord; service: FolderService; onShared: () => void; onRevoked: () => void; onError: (text: string) => void; onClose: () => void }) {
  const { folder, service } = props;
  const folderId = idText(folder.id);
  const contacts = useDataStore((state) => state.contacts);
  const [shares, setShares] = useState<FolderShare[]>([]);
  const [loading, setLoading] = useState(true);
  const [role, setRole] = useState<FolderRole>("reader");
  const [chosen, setChosen] = useState<string | null>(null);
  const [typed, setTyped] = useState("");
  const [busy, setBusy] = useState(false);
  const id = useId();

  const readShares = async () => {
    try {
      setShares(await service.listFolderShares(folderId));
    } catch (failure) {
      pageLogger.error("[folders] share list failed:", failure);
    }
  };
  useEffect(() => {
    void useDataStore
      .getState()
      .fetchContacts()
      .catch(() => undefined);
    service
      .listFolderShares(folderId)
      .then(setShares, (failure: unknown) => pageLogger.error("[folders] share list failed:", failure))
      .finally(() => setLoading(false));
  }, [service, folderId]);

  const sharedIds = new Set(shares.map((share) => idText(share.shared_with_user_id)));
  const available = contacts.filter((contact) => !sharedIds.has(idText(contact.contact_user_id)));
  const chosenContact = available.find((contact) => contact.id === chosen) ?? null;
  const canShare = chosenContact !== null || typed.trim() !== "";

  const share = async () => {
    const shareId = shareIdToSend(chosenContact?.contact_share_id, typed);
    if (shareId === null) {
      props.onError(T.noShareTarget);
      return;
    }
    setBusy(true);
    try {
      await service.shareFolder(folderId, shareId, role, true);
    } catch {
      props.onError(T.shareFailed);
      setBusy(false);
      return;
    }
    await readShares();
    setChosen(null);
    setTyped("");
    setBusy(false);
    props.onShared();
  };

  const revoke = async (userId: string) => {
    try {
      await service.revokeFolderShare(folderId, userId);
      await readShares();
      props.onRevoked();
    } catch (failure) {
      pageLogger.error("[folders] revoke failed:", failure);
    }
  };

  return (
    <Modal title={T.shareTitle(folder.name ?? "")} onClose={props.onClose}>
      <h3>{T.alreadyShared}</h3>
      {loading ? (
        <span className="kit-spinner kit-spinner--small kit-spinner--current" role="status" aria-label={T.alreadyShared} />
      ) : (
        <ul className="folders-shares">
          {shares.map((entry) => {
            const name = entry.shared_with_name ?? "";
            return (
              <li key={idText(entry.shared_with_user_id)}>
                <span className="folders-initial" aria-hidden="true">
                  {(name.charAt(0) || "U").toUpperCase()}
                </span>
                <span>{name}</span> <span className="folders-muted">{folderRoleLabel(entry.role)}</span>
                <button type="button" className="folders-secondary" aria-label={T.revoke(name)} onClick={() => void revoke(idText(entry.shared_with_user_id))}>
                  ×
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <h3>{T.newShare}</h3>
      <ul className="folders-contacts">
        {available.length === 0 ? <li className="folders-muted">{T.noContact}</li> : null}
        {available.map((contact) => (
          <li key={contact.id}>
            <button type="button" aria-pressed={chosen === contact.id} className="folders-contact" onClick={() => setChosen(chosen === contact.id ? null : contact.id)}>
              {contact.contact_name ?? contact.contact_email ?? contact.contact_share_id ?? ""}
            </button>
          </li>
        ))}
      </ul>
      <label htmlFor={`${id}-share-id`}>{T.byShareId}</label>
      <input id={`${id}-share-id`} value={typed} placeholder="ABC123" maxLength={6} onChange={(event) => setTyped(typedShareId(event.target.value))} />
      <fieldset className="folders-roles">
        <legend>{T.accessLevel}</legend>
        {FOLDER_ROLES.map((entry) => (
          <label key={entry.value} className="folders-role">
            <input type="radio" name={`${id}-role`} checked={role === entry.value} onChange={() => setRole(entry.value)} />
            <span>{entry.label}</span> <span className="folders-muted">{entry.description}</span>
          </label>
        ))}
      </fieldset>
      <div className="folders-dialog-buttons">
        <button type="button" className="folders-secondary" onClick={props.onClose}>
          {T.close}
        </button>
        <button type="button" className="folders-primary" disabled={!canShare || busy} onClick={() => void share()}>
          {T.share}
        </button>
      </div>
    </Modal>
  );
}

const meetingLabel = (meeting: Meeting) => meeting.title || meeting.name || T.untitled;

function meetingLine(meeting: Meeting): string {
  const parts: string[] = [];
  if (meeting.created_at) parts.push(formatDate(new Date(meeting.created_at)));
  const seconds = meeting.duration_seconds ?? meeting.audio_duration;
  if (typeof seconds === "number" && seconds > 0) parts.push(folderDurationLabel(seconds));
  const people = meeting.participants ?? meeting.speakers_count;
  if (typeof people === "number" && people > 0) parts.push(T.participants(people));
  return parts.join(" · ");
}

export function AddMeetingsDialog(props: { meetings: readonly Meeting[]; inFolder: ReadonlySet<string>; onAdd: (ids: string[]) => Promise<void>; onClose: () => void }) {
  const [query, setQuery] = useState("");
  const [chosen, setChosen] = useState<string[]>([]);
  const [adding, setAdding] = useState<ReadonlySet<string>>(new Set());
  const needle = query.trim().toLowerCase();
  const shown = props.meetings.filter((meeting) => needle === "" || `${meeting.title ?? ""} ${meeting.name ?? ""}`.toLowerCase().includes(needle));

  const add = async () => {
    const ids = chosen.filter((id) => !props.inFolder.has(id) && !adding.has(id));
    if (ids.length === 0) {
      props.onClose();
      return;
    }
    setAdding(new Set(ids));
    try {
      await props.onAdd(ids);
    } finally {
      setAdding(new Set());
      setChosen([]);
      props.onClose();
    }
  };

  return (
    <Modal title={T.addTitle} onClose={props.onClose} busy={adding.size > 0}>
      <input type="search" aria-label={T.searchMeetings} placeholder={T.searchMeetings} value={query} onChange={(event) => setQuery(event.target.value)} />
      <ul className="folders-pick">
        {shown.length === 0 ? <li className="folders-muted">{T.noMeetingAvailable}</li> : null}
        {shown.map((meeting) => {
          const meetingId = idText(meeting.id);
          const inside = props.inFolder.has(meetingId);
          const running = adding.has(meetingId);
          return (
            <li key={meetingId}>
              <label className="folders-pick-row">
                <input
                  type="checkbox"
                  disabled={inside || running}
                  checked={inside || chosen.includes(meetingId)}
                  onChange={() => setChosen(chosen.includes(meetingId) ? chosen.filter((id) => id !== meetingId) : [...chosen, meetingId])}
                />
                <span className="folders-pick-title">{meetingLabel(meeting)}</span>
                <span className="folders-muted">{meetingLine(meeting)}</span>
                {inside ? <span className="folder-chip">{T.alreadyAdded}</span> : null}
                {running ? <span className="folder-chip">{T.adding}</span> : null}
              </label>
            </li>
          );
        })}
      </ul>
      <div className="folders-dialog-buttons">
        <button
          type="button"
          className="folders-secondary"
          disabled={adding.size > 0}
          onClick={() => {
            setChosen([]);
            props.onClose();
          }}
        >
          {T.close}
        </button>
        <button type="button" className="folders-primary" disabled={chosen.length === 0 || adding.size > 0} onClick={() => void add()}>
          {chosen.length === 0 ? T.add : T.addCount(chosen.length)}
        </button>
      </div>
    </Modal>
  );
}
