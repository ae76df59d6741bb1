// Creating an account: the form's checks run in order before any request;
// a photo over 5 MiB is refused at once and the account can still be made.

import { useEffect, useId, useMemo, useState, type SyntheticEvent } from "react";

import { useNotification } from "../../shell/NotificationProvider";
import { pageLogger } from "../../shell/pageLogger";
import type { AdminService } from "../common/adminService";
import { AdminModal } from "../../ui/AskDialog";
import { shellTexts } from "../common/texts";
import { usersTexts } from "./texts";
import { creationProblem, creationRecord, EMPTY_CREATION, MAX_PICTURE_BYTES, PICTURE_TYPES, refusalText, type CreationForm } from "./users";
import { DialogFooterButtons } from "../../ui/DialogFooterButtons";
import { AlertText } from "../../ui/AlertText";
import { readUnlessGone } from "../../shell/readUnlessGone";

const texts = usersTexts.creation;

interface Organization {
  id: string | number;
  name?: string;
}

function organizationsOf(reply: unknown): Organization[] {
  const list = Array.isArray(reply) ? reply : (reply as { organizations?: unknown } | null)?.organizations;
  return Array.isArray(list) ? (list as Organization[]).filter((org) => org && org.id !== undefined) : [];
}

export function CreateUserDialog({ service, onClose, onCreated }: { service: AdminService; onClose: () => void; onCreated: () => Promise<void> }) {
  const notify = useNotification();
  const [form, setForm] = useState<CreationForm>(EMPTY_CREATION);
  const [picture, setPicture] = useState<File | null>(null);
  const [organizations, setOrganizations] = useState<Organization[]>([]);
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const ids = useId();

  // The dialog is drawn anew at each opening, so its form starts empty.
  useEffect(() => {
    return readUnlessGone(
      service.organizations(),
      texts.organizationsLog,
      (reply) => setOrganizations(organizationsOf(reply)),
      () => setOrganizations([]),
    );
  }, [service]);

  const preview = useMemo(() => (picture ? URL.createObjectURL(picture) : null), [picture]);
  useEffect(
    () => () => {
      if (preview) URL.revokeObjectURL(preview);
    },
    [preview],
  );

  const set = <K extends keyof CreationForm>(key: K, value: CreationForm[K]) => setForm((was) => ({ ...was, [key]: value }));

  const choosePicture = (file: File | undefined, input: HTMLInputElement) => {
    if (!file) return;
    if (file.size > MAX_PICTURE_BYTES) {
      notify.showErrorPopup(texts.tooLargeTitle, texts.tooLarge);
      input.value = "";
      return;
    }
    setPicture(file);
  };

  const submit = async (event: SyntheticEvent) => {
    event.preventDefault();
    const refusal = creationProblem(form);
    setProblem(refusal);
    if (refusal) return;
    setBusy(true);
    try {
      const reply = await service.createUser(creationRecord(form));
      let pictureSaved = false;
      const id = reply.user?.id;
      if (picture && id !== undefined) {
        try {
          await service.uploadPicture(id, picture);
          pictureSaved = true;
        } catch (error) {
          pageLogger.warn("[AdminUsers] picture upload failed:", error);
          notify.showWarningPopup(texts.pictureFailedTitle, texts.pictureFailed);
        }
      }
      await onCreated();
      onClose();
      notify.showSuccessPopup(shellTexts.success, (form.sendCredentialsEmail ? texts.createdWithEmail : texts.created) + (pictureSaved ? texts.pictureSaved : ""));
    } catch (error) {
      pageLogger.error("[AdminUsers] creation failed");
      setProblem(refusalText(error, texts.failed, "message-first"));
    } finally {
      setBusy(false);
    }
  };

  return (
    <AdminModal open title={texts.title} onClose={onClose} closable={!busy}>
      <form className="admin-form" onSubmit={(event) => void submit(event)} noValidate>
        <AlertText className="admin-error" text={problem} />
        <fieldset disabled={busy}>
          <label htmlFor={`${ids}-email`}>{texts.email}</label>
          <input id={`${ids}-email`} className="admin-input" type="email" value={form.email} onChange={(event) => set("email", event.target.value)} />
          <label htmlFor={`${ids}-name`}>{texts.fullName}</label>
          <input id={`${ids}-name`} className="admin-input" value={form.fullName} onChange={(event) => set("fullName", event.target.value)} />
          <label htmlFor={`${ids}-password`}>{texts.password}</label>
          <input
            id={`${ids}-password`}
            className="admin-input"
            type="password"
            autoComplete="new-password"
            aria-describedby={`${ids}-password-hint`}
            placeholder={form.sendCredentialsEmail ? texts.placeholderWithEmail : texts.placeholderWithout}
            value={form.password}
            onChange={(event) => set("password", event.target.value)}
          />
          <p id={`${ids}-password-hint`} className="admin-muted">
            {form.sendCredentialsEmail ? texts.hintWithEmail : texts.hintWithout}
          </p>
          <label htmlFor={`${ids}-picture`}>{texts.picture}</label>
          <input id={`${ids}-picture`} type="file" accept={PICTURE_TYPES} onChange={(event) => choosePicture(event.target.files?.[0], event.target)} />
          {picture ? (
            <div className="admin-picture-choice">
              {preview ? <img src={preview} alt="" width={80} height={80} /> : null}
              <span>{picture.name}</span>
              <button type="button" className="admin-button admin-button--small" aria-label={texts.removePicture} onClick={() => setPicture(null)}>
                ×
              </button>
            </div>
          ) : null}
          <label htmlFor={`${ids}-org`}>{texts.organization}</label>
          <select id={`${ids}-org`} className="admin-input" value={form.organizationId} onChange={(event) => set("organizationId", event.target.value)}>
            <option value="">{texts.noOrganization}</option>
            {organizations.map((org) => (
              <option key={org.id} value={String(org.id)}>
                {org.name ?? String(org.id)}
              </option>
            ))}
          </select>
          {(
            [
              ["sendCredentialsEmail", texts.sendEmail],
              ["emailVerified", texts.verified],
              ["isActive", texts.active],
            ] as const
          ).map(([key, label]) => (
            <label key={key} className="admin-check">
              <input type="checkbox" checked={form[key]} onChange={(event) => set(key, event.target.checked)} /> {label}
            </label>
          ))}
        </fieldset>
        <DialogFooterButtons cancel={texts.cancel} onCancel={onClose} confirm={busy ? texts.submitting : texts.submit} busy={busy} />
      </form>
    </AdminModal>
  );
}
