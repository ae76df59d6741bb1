// The "Emails" sub-tab: an e-mail to one user or to a group, written freely
// or from a stored template, previewed in a sandboxed frame, then sent.

import { useEffect, useRef, useState } from "react";

import { useNotification } from "../../shell/NotificationProvider";
import { pageLogger } from "../../shell/pageLogger";
import type { AdminService } from "../common/adminService";
import { EMPTY_STORED, filtering, freePreviewHtml, sendingProblem, useEmailDraft, type InsertTarget, type StoredFields } from "./emailDraft";
import { emailsService as defaultService, type EmailsService, type EmailTemplate, type FilteredUser } from "./emailsService";
import { appendVariable, EMAIL_VARIABLES, STORED_VARIABLES, toEditorText, toStoredText, withSampleValues } from "./emailVariables";
import { SandboxedHtml } from "./SandboxedHtml";
import { ONBOARDING_LABELS, shellTexts } from "../common/texts";
import { emailTexts as T } from "./texts";
import { matchesUser, refusalText, type AdminUser } from "../users/users";
import { LabelledSelect } from "../common/LabelledSelect";
import { SearchField } from "../common/SearchField";
import { toggled } from "../common/toggled";
import { SmallButton } from "../common/SmallButton";

const PREVIEW_DELAY_MS = 600;
const STATUSES = [...Object.entries(ONBOARDING_LABELS.status), ["__empty__", T.notFilled]] as const;

interface Organization {
  id: string | number;
  name?: string;
}

const organizationsOf = (reply: unknown): Organization[] => {
  const list = Array.isArray(reply) ? reply : (reply as { organizations?: unknown } | null)?.organizations;
  return Array.isArray(list) ? (list as Organization[]) : [];
};

const statusLabel = (status: string | null | undefined): string =>
  status && status in ONBOARDING_LABELS.status ? ONBOARDING_LABELS.status[status as keyof typeof ONBOARDING_LABELS.status] : T.unfilled;

const userLabel = (user: { email?: string; full_name?: string | null }) => `${user.full_name ? `${user.full_name} — ` : ""}${user.email ?? ""}`;

interface EmailsTabProps {
  users: readonly AdminUser[];
  admin: Pick<AdminService, "organizations">;
  // The user named by the address, once every user is loaded.
  preselected?: AdminUser | null;
  service?: EmailsService;
}

export default function EmailsTab({ users, admin, preselected = null, service = defaultService }: EmailsTabProps) {
  const notify = useNotification();
  const draft = useEmailDraft();
  const { set } = draft;
  const [search, setSearch] = useState("");
  // The named user becomes the individual recipient and the search text.
  const [applied, setApplied] = useState<AdminUser | null>(null);
  if (preselected && preselected !== applied) {
    setApplied(preselected);
    setSearch(preselected.email ?? "");
  }
  const preselectedEmail = preselected?.email ?? "";
  useEffect(() => {
    if (preselectedEmail) useEmailDraft.getState().set({ recipientMode: "individual", recipient: preselectedEmail });
  }, [preselectedEmail]);
  const [organizations, setOrganizations] = useState<Organization[]>([]);
  const [templates, setTemplates] = useState<EmailTemplate[]>([]);
  const [loadingTemplate, setLoadingTemplate] = useState(false);
  const [updating, setUpdating] = useState(false);
  const [sending, setSending] = useState(false);
  const chosenRead = useRef(0);

  // The stored templates are read each time the sub-tab is shown.
  useEffect(() => {
    service.listTemplates().then(setTemplates, (error: unknown) => pageLogger.warn(T.loadFailed, error));
    admin.organizations().then(
      (reply) => setOrganizations(organizationsOf(reply)),
      () => setOrganizations([]),
    );
  }, [service, admin]);

  // The filtered list follows the filters.
  const filterKey = JSON.stringify(draft.filters);
  useEffect(() => {
    const filters = useEmailDraft.getState().filters;
    if (!filtering(filters)) return undefined;
    let gone = false;
    void Promise.resolve().then(() => setUpdating(true));
    service
      .filteredUsers(filters)
      .then(
        (found) => {
          if (!gone) set({ filtered: found, selected: new Set(found.map((user) => user.email ?? "")) });
        },
        () => {
          if (!gone) set({ filtered: [], selected: new Set() });
        },
      )
      .finally(() => {
        if (!gone) setUpdating(false);
      });
    return () => {
      gone = true;
    };
  }, [filterKey, service, set]);

  const setFilter = (change: Partial<typeof draft.filters>) => {
    const filters = { ...draft.filters, ...change };
    // Back to no filter: the whole list, and nothing selected.
    set(filtering(filters) ? { filters } : { filters, filtered: null, selected: new Set() });
  };

  // The backend's preview of the stored template, 600 ms after the last change.
  const { writingMode, templateId } = draft;
  const { subject: storedSubject, html: storedHtml, text: storedText } = draft.stored;
  useEffect(() => {
    if (writingMode !== "stored" || !templateId || !storedSubject.trim() || !storedHtml.trim()) return undefined;
    let gone = false;
    const timer = setTimeout(() => {
      service.previewDraft({ subject: toStoredText(storedSubject), html_content: toStoredText(storedHtml), text_content: storedText.trim() ? toStoredText(storedText) : null }).then(
        (reply) => {
          if (!gone) set({ preview: { subject: reply.subject ?? "", html: reply.html_content ?? "" } });
        },
        () => undefined,
      );
    }, PREVIEW_DELAY_MS);
    return () => {
      gone = true;
      clearTimeout(timer);
    };
  }, [writingMode, templateId, storedSubject, storedHtml, storedText, service, set]);

  const listed: readonly (AdminUser | FilteredUser)[] = draft.filtered ?? users;
  const shown = draft.recipientMode === "individual" ? users.filter((user) => matchesUser(user, search)) : listed;
  const emails = listed.map((user) => user.email ?? "").filter((email) => email !== "");
  const selectedListed = emails.filter((email) => draft.selected.has(email));

  const flip = (email: string) => set({ selected: toggled(draft.selected, email) });

  const chooseTemplate = (id: string) => {
    const read = ++chosenRead.current;
    set({ templateId: id, stored: EMPTY_STORED, preview: null });
    if (!id) return;
    setLoadingTemplate(true);
    service
      .getTemplate(id)
      .then(
        (template) => {
          // A template chosen since wins.
          if (read !== chosenRead.current) return;
          set({
            stored: {
              name: template.name ?? "",
              description: template.description ?? "",
              subject: toEditorText(template.subject ?? ""),
              html: toEditorText(template.html_content ?? ""),
              text: toEditorText(template.text_content ?? ""),
            },
          });
        },
        (error: unknown) => pageLogger.warn(T.loadFailed, error),
      )
      .finally(() => {
        if (read === chosenRead.current) setLoadingTemplate(false);
      });
  };

  const setStored = (change: Partial<StoredFields>) => set({ stored: { ...draft.stored, ...change } });
  const insertVariable = (name: string) => {
    if (draft.writingMode === "free") set({ content: appendVariable(draft.content, name) });
    else {
      const field = ({ subject: "subject", html: "html", text: "text" } as const)[draft.target];
      setStored({ [field]: appendVariable(draft.stored[field], name) });
    }
  };

  const saveTemplate = () => {
    if (!draft.stored.name.trim()) return notify.showErrorPopup(shellTexts.error, T.nameRequired);
    const { name, description, subject, html, text } = draft.stored;
    service
      .saveTemplate(draft.templateId, {
        name: name.trim(),
        description: description.trim() ? description.trim() : null,
        subject: toStoredText(subject),
        html_content: toStoredText(html),
        text_content: text.trim() ? toStoredText(text) : null,
      })
      .then(
        () => {
          notify.showSuccessPopup(shellTexts.success, T.templateSaved);
          service.listTemplates().then(setTemplates, () => undefined);
        },
        (error: unknown) => notify.showErrorPopup(shellTexts.error, refusalText(error, T.previewImpossible)),
      );
  };

  const showPreview = () => {
    if (draft.writingMode === "free") {
      set({ preview: { subject: withSampleValues(draft.subject), html: freePreviewHtml(draft.content) } });
      return;
    }
    if (!draft.templateId) return notify.showErrorPopup(shellTexts.error, T.noTemplateChosen);
    if (!storedSubject.trim() || !storedHtml.trim()) return notify.showErrorPopup(shellTexts.error, T.draftIncomplete);
    service.previewDraft({ subject: toStoredText(storedSubject), html_content: toStoredText(storedHtml), text_content: storedText.trim() ? toStoredText(storedText) : null }).then(
      (reply) => set({ preview: { subject: reply.subject ?? "", html: reply.html_content ?? "" } }),
      (error: unknown) => notify.showErrorPopup(shellTexts.error, refusalText(error, T.previewImpossible)),
    );
  };

  const send = async () => {
    const problem = sendingProblem(draft, T);
    if (problem) return notify.showErrorPopup(shellTexts.error, problem);
    const recipients = draft.recipientMode === "individual" ? [draft.recipient] : selectedListed;
    const stored = draft.writingMode === "stored";
    setSending(true);
    try {
      const reply = stored
        ? await service.sendWithTemplate(draft.templateId, recipients, {
            subject: toStoredText(storedSubject),
            html_content: toStoredText(storedHtml),
            text_content: storedText.trim() ? toStoredText(storedText) : null,
          })
        : await service.sendCustom(draft.subject, draft.content, recipients);
      const count = typeof reply?.sent_count === "number" ? reply.sent_count : recipients.length;
      const text = draft.recipientMode === "individual" ? (stored ? T.sentOneTemplate : T.sentOne) : stored ? T.sentManyTemplate(count) : T.sentMany(count);
      notify.showSuccessPopup(shellTexts.success, text);
      const filters = { ...draft.filters, organization_id: undefined, meeting_activity: undefined };
      set({
        recipient: "",
        selected: new Set(),
        preview: null,
        filters,
        ...(filtering(filters) ? {} : { filtered: null }),
        ...(stored ? {} : { subject: "", content: "" }),
      });
    } catch (error) {
      notify.showErrorPopup(shellTexts.error, refusalText(error, stored ? T.sendFailedTemplate : T.sendFailed, "message-first"));
    } finally {
      setSending(false);
    }
  };

  const chips = (names: readonly string[]) => (
    <div className="email-chips" role="group" aria-label={T.variables}>
      {names.map((name) => (
        <button key={name} type="button" className="admin-button admin-button--small" onClick={() => insertVariable(name)}>
          @{name}
        </button>
      ))}
    </div>
  );

  return (
    <div className="emails-tab">
      <section className="admin-card">
        <h2>{T.recipients}</h2>
        <div className="admin-toolbar" role="radiogroup" aria-label={T.recipients}>
          {(["individual", "group"] as const).map((mode) => (
            <label key={mode} className="admin-toggle">
              <input type="radio" name="email-recipient-mode" checked={draft.recipientMode === mode} onChange={() => set({ recipientMode: mode })} /> {mode === "individual" ? T.individual : T.group}
            </label>
          ))}
        </div>
        {draft.recipientMode === "individual" ? (
          <div className="admin-toolbar">
            <SearchField label={T.search} value={search} onChange={setSearch} />
            <select className="admin-input" aria-label={T.recipient} value={draft.recipient} onChange={(event) => set({ recipient: event.target.value })}>
              <option value="">{T.pickRecipient}</option>
              {shown.map((user) => (
                <option key={String(user.id)} value={user.email ?? ""}>
                  {userLabel(user)}
                </option>
              ))}
            </select>
          </div>
        ) : (
          <>
            <div className="admin-toolbar">
              <label>
                {T.byOrganization}{" "}
                <select className="admin-input" value={draft.filters.organization_id ?? ""} onChange={(event) => setFilter({ organization_id: event.target.value || undefined })}>
                  <option value="">{T.any}</option>
                  {organizations.map((org) => (
                    <option key={String(org.id)} value={String(org.id)}>
                      {org.name ?? String(org.id)}
                    </option>
                  ))}
                </select>
              </label>
              <LabelledSelect
                label={T.activity}
                value={draft.filters.meeting_activity ?? ""}
                choices={Object.entries(T.activities)}
                any={T.any}
                onChange={(value) => setFilter({ meeting_activity: value || undefined })}
              />
              <LabelledSelect
                label={T.status}
                value={draft.filters.onboarding_status ?? ""}
                choices={STATUSES}
                any={T.any}
                onChange={(value) => setFilter({ onboarding_status: value || undefined })}
              />
              <LabelledSelect label={T.sort} value={draft.filters.order_by ?? "name"} choices={Object.entries(T.sorts)} onChange={(value) => setFilter({ order_by: value })} />
            </div>
            <p className="admin-muted">{T.filterNote}</p>
            <div className="admin-toolbar">
              <span>{updating ? T.updating : T.selected(selectedListed.length, emails.length)}</span>
              <SmallButton onClick={() => set({ selected: selectedListed.length === emails.length ? new Set() : new Set(emails) })}>
                {selectedListed.length === emails.length && emails.length > 0 ? T.deselectAll : T.selectAll}
              </SmallButton>
            </div>
            <ul className="email-recipients">
              {listed.map((user) => (
                <li key={String(user.id)}>
                  <label className="admin-check">
                    <input type="checkbox" checked={draft.selected.has(user.email ?? "")} onChange={() => flip(user.email ?? "")} /> {userLabel(user)}
                    {draft.filtered ? <span className="admin-muted"> {T.questionnaire(statusLabel(user.onboarding_status))}</span> : null}
                  </label>
                </li>
              ))}
            </ul>
          </>
        )}
      </section>

      <section className="admin-card">
        <h2>{T.writing}</h2>
        <div className="admin-toolbar" role="radiogroup" aria-label={T.writing}>
          {(["free", "stored"] as const).map((mode) => (
            <label key={mode} className="admin-toggle">
              <input type="radio" name="email-writing-mode" checked={draft.writingMode === mode} onChange={() => set({ writingMode: mode, preview: null })} /> {mode === "free" ? T.free : T.stored}
            </label>
          ))}
        </div>
        {draft.writingMode === "free" ? (
          <>
            <label className="email-field">
              {T.subject}
              <input className="admin-input" value={draft.subject} onChange={(event) => set({ subject: event.target.value })} />
            </label>
            <label className="email-field">
              {T.content}
              <textarea className="admin-input" rows={8} value={draft.content} onChange={(event) => set({ content: event.target.value })} />
            </label>
            {chips(EMAIL_VARIABLES)}
          </>
        ) : (
          <>
            <label className="email-field">
              {T.storedTemplate}
              <select className="admin-input" value={draft.templateId} onChange={(event) => chooseTemplate(event.target.value)}>
                <option value="">{T.pickTemplate}</option>
                {templates.map((template) => (
                  <option key={String(template.id)} value={String(template.id)}>
                    {template.name ?? ""} — {template.subject ?? ""}
                  </option>
                ))}
              </select>
            </label>
            {loadingTemplate ? <p>{T.loadingTemplate}</p> : null}
            {draft.templateId && !loadingTemplate ? (
              <>
                <label className="email-field">
                  {T.templateName}
                  <input className="admin-input" value={draft.stored.name} onChange={(event) => setStored({ name: event.target.value })} />
                </label>
                <label className="email-field">
                  {T.description} <span className="admin-muted">{T.descriptionHint}</span>
                  <input className="admin-input" value={draft.stored.description} onChange={(event) => setStored({ description: event.target.value })} />
                </label>
                <label className="email-field">
                  {T.templateSubject}
                  <input className="admin-input" value={draft.stored.subject} onChange={(event) => setStored({ subject: event.target.value })} />
                </label>
                <label className="email-field">
                  {T.html}
                  <textarea className="admin-input" rows={10} value={draft.stored.html} onChange={(event) => setStored({ html: event.target.value })} />
                </label>
                <label className="email-field">
                  {T.text}
                  <textarea className="admin-input" rows={4} value={draft.stored.text} onChange={(event) => setStored({ text: event.target.value })} />
                </label>
                <label>
                  {T.insertInto}{" "}
                  <select className="admin-input admin-input--narrow" value={draft.target} onChange={(event) => set({ target: event.target.value as InsertTarget })}>
                    {(Object.keys(T.targets) as InsertTarget[]).map((target) => (
                      <option key={target} value={target}>
                        {T.targets[target]}
                      </option>
                    ))}
                  </select>
                </label>
                {chips(STORED_VARIABLES)}
                <button type="button" className="admin-button" onClick={saveTemplate}>
                  {T.saveTemplate}
                </button>
              </>
            ) : null}
          </>
        )}
        <button type="button" className="admin-button" onClick={showPreview}>
          {T.preview}
        </button>
      </section>

      <section className="admin-card">
        <h2>{T.livePreview}</h2>
        {draft.preview ? (
          <>
            <p className="email-preview-subject">{draft.preview.subject}</p>
            <SandboxedHtml html={draft.preview.html} title={T.frameTitle} />
          </>
        ) : null}
        <p className="admin-muted">{T.liveHint}</p>
        <button type="button" className="admin-button admin-button--primary" disabled={sending} onClick={() => void send()}>
          {draft.recipientMode === "group" ? T.sendCount(selectedListed.length) : T.send}
        </button>
      </section>
    </div>
  );
}
