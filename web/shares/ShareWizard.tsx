// The two-step share wizard of the conversations' "+": choose meetings with
// a summary (or, with a contact, folders of one's own), then the access, and
// share them one after another. While sharing it cannot be closed.

import { useEffect, useState } from "react";

import { AdminModal } from "../ui/AskDialog";
import { DialogFooterButtons } from "../ui/DialogFooterButtons";
import { folderService, idText, meetingService, organizationService, shareService, type FolderRecord, type FolderRole, type Meeting, type ShareRole } from "../data";
import { useNotification } from "../shell/NotificationProvider";
import { pageLogger } from "../shell/pageLogger";
import { completedMeetings, folderLine, matchesQuery, meetingLine, meetingName, ownFolders, runShare, selectionLabel, type ShareTarget, type WizardKind } from "./shareWizardRules";
import { wizardTexts as T } from "./texts";

export interface ShareWizardProps {
  // The contact's share id is null when the contact cannot receive shares.
  target: ShareTarget;
  onClose: () => void;
  onShared: () => void;
}

const MEETING_ROLES: { value: ShareRole; label: string }[] = [
  { value: "reader", label: T.reader },
  { value: "editor", label: T.editor },
];
const FOLDER_ROLES: { value: FolderRole; label: string }[] = [
  { value: "reader", label: T.reader },
  { value: "contributor", label: T.contributor },
  { value: "admin", label: T.admin },
];

const toggled = (list: string[], id: string) => (list.includes(id) ? list.filter((held) => held !== id) : [...list, id]);

// One meeting or folder of the list, ticked in or out of the ones to share.
function PickedItem({ id, picked, onPick, name, line }: { id: string; picked: string[]; onPick: (update: (held: string[]) => string[]) => void; name: string; line: string }) {
  return (
    <li>
      <label>
        <input type="checkbox" checked={picked.includes(id)} onChange={() => onPick((held) => toggled(held, id))} />
        <span>
          <strong>{name}</strong>
          <span className="shares-muted">{line}</span>
        </span>
      </label>
    </li>
  );
}

export function ShareWizard({ target, onClose, onShared }: ShareWizardProps) {
  const notify = useNotification();
  const [step, setStep] = useState<1 | 2>(1);
  const [kind, setKind] = useState<WizardKind>("meeting");
  const [meetingIds, setMeetingIds] = useState<string[]>([]);
  const [folderIds, setFolderIds] = useState<string[]>([]);
  const [meetingRole, setMeetingRole] = useState<ShareRole>("reader");
  const [folderRole, setFolderRole] = useState<FolderRole>("reader");
  const [includeTranscript, setIncludeTranscript] = useState(false);
  const [search, setSearch] = useState("");
  const [meetings, setMeetings] = useState<Meeting[] | null>(null);
  const [folders, setFolders] = useState<FolderRecord[]>([]);
  const [sharing, setSharing] = useState(false);

  useEffect(() => {
    let live = true;
    meetingService.getAllMeetings().then(
      (listed) => {
        if (live) setMeetings(completedMeetings(listed));
      },
      (failure: unknown) => {
        pageLogger.error("[shares] wizard meetings unread:", failure);
        if (!live) return;
        setMeetings([]);
        notify.showErrorPopup(T.error, T.meetingsFailed);
      },
    );
    if (target.kind === "contact") {
      folderService.getFolders().then(
        (listed) => {
          if (live) setFolders(ownFolders(listed));
        },
        () => undefined,
      );
    }
    return () => {
      live = false;
    };
  }, [target.kind, notify]);

  const close = () => {
    if (!sharing) onClose();
  };

  const share = async () => {
    setSharing(true);
    const failure = await runShare(
      { target, kind, meetingIds, folderIds, meetingRole, folderRole, includeTranscript },
      {
        shareMeeting: (id, shareId, role, transcript) => shareService.shareMeeting(id, shareId, role, transcript),
        shareMeetingWithOrganization: (id, organizationId, permissions) => organizationService.shareMeetingWithOrganization(id, organizationId, permissions),
        shareFolder: (id, shareId, role) => folderService.shareFolder(id, shareId, role),
      },
    );
    setSharing(false);
    if (failure !== null) {
      notify.showErrorPopup(T.error, failure);
      return;
    }
    onShared();
  };

  const chosen = kind === "meeting" ? meetingIds : folderIds;
  const shownMeetings = (meetings ?? []).filter((meeting) => matchesQuery(search, meetingName(meeting)));
  const shownFolders = folders.filter((folder) => matchesQuery(search, folder.name || T.folderName));

  return (
    <AdminModal open title={step === 1 ? T.chooseTitle : T.settingsTitle} onClose={close} closable={!sharing} wide>
      {step === 1 ? (
        <>
          {folders.length > 0 ? (
            <div className="shares-switch" role="group">
              {(["meeting", "folder"] as const).map((value) => (
                <button key={value} type="button" aria-pressed={kind === value} onClick={() => setKind(value)}>
                  {value === "meeting" ? T.meeting : T.folder}
                </button>
              ))}
            </div>
          ) : null}
          <input
            type="search"
            className="shares-search"
            aria-label={kind === "meeting" ? T.searchMeeting : T.searchFolder}
            placeholder={kind === "meeting" ? T.searchMeeting : T.searchFolder}
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
          {kind === "meeting" ? (
            <>
              <p className="shares-muted">{T.summaryOnly}</p>
              {meetings === null ? (
                <span className="kit-spinner kit-spinner--large kit-spinner--grey" aria-busy="true" />
              ) : meetings.length === 0 ? (
                <p>{T.noMeeting}</p>
              ) : shownMeetings.length === 0 ? (
                <p>{T.noResult}</p>
              ) : (
                <ul className="shares-wizard-list">
                  {shownMeetings.map((meeting) => (
                    <PickedItem key={idText(meeting.id)} id={idText(meeting.id)} picked={meetingIds} onPick={setMeetingIds} name={meetingName(meeting)} line={meetingLine(meeting)} />
                  ))}
                </ul>
              )}
            </>
          ) : (
            <>
              <p className="shares-muted">{T.folderNote}</p>
              {shownFolders.length === 0 ? (
                <p>{T.noFolder}</p>
              ) : (
                <ul className="shares-wizard-list">
                  {shownFolders.map((folder) => (
                    <PickedItem key={idText(folder.id)} id={idText(folder.id)} picked={folderIds} onPick={setFolderIds} name={folder.name || T.folderName} line={folderLine(folder, folders)} />
                  ))}
                </ul>
              )}
            </>
          )}
          <DialogFooterButtons cancel={T.close} onCancel={close} confirm={T.next(chosen.length)} onConfirm={() => setStep(2)} busy={false} blocked={chosen.length === 0} />
        </>
      ) : (
        <>
          <p>{selectionLabel(kind, chosen.length)}</p>
          <fieldset className="shares-choices">
            <legend>{T.access}</legend>
            {kind === "meeting"
              ? MEETING_ROLES.map((choice) => (
                  <label key={choice.value}>
                    <input type="radio" name="wizard-role" checked={meetingRole === choice.value} disabled={sharing} onChange={() => setMeetingRole(choice.value)} />
                    {choice.label}
                  </label>
                ))
              : FOLDER_ROLES.map((choice) => (
                  <label key={choice.value}>
                    <input type="radio" name="wizard-role" checked={folderRole === choice.value} disabled={sharing} onChange={() => setFolderRole(choice.value)} />
                    {choice.label}
                  </label>
                ))}
          </fieldset>
          {kind === "meeting" ? (
            <label className="shares-choices">
              <input type="checkbox" role="switch" checked={includeTranscript} disabled={sharing} onChange={(event) => setIncludeTranscript(event.target.checked)} />
              {T.includeTranscript}
            </label>
          ) : null}
          <div className="admin-modal__buttons">
            <button type="button" className="admin-button" disabled={sharing} onClick={() => setStep(1)}>
              {T.back}
            </button>
            <button type="button" className="admin-button admin-button--primary" disabled={sharing} aria-busy={sharing} onClick={() => void share()}>
              {sharing ? T.sharing : T.share}
            </button>
          </div>
        </>
      )}
    </AdminModal>
  );
}
