// The template editor: the content (name, description, logo, sample output,
// instructions) and the export layout. A new template is created, then its
// logo uploaded and its address written; a changed one has its logo
// uploaded first, and nothing is saved when that upload fails.

import { useEffect, useId, useRef, useState } from "react";

import type { Template, TemplateService } from "../../data/templateService";
import { useNotification } from "../../shell/NotificationProvider";
import { pageLogger } from "../../shell/pageLogger";
import { AdminModal } from "../../ui/AskDialog";
import { InnerTabs } from "./InnerTabs";
import { TemplateLayoutEditor } from "./TemplateLayoutEditor";
import { fieldsOf, formOf, formReady, logoRefusal, logoSource, type EditorForm } from "./templatesAdmin";
import { shellTexts } from "../common/texts";
import { templatesTexts as T } from "./texts";
import { DialogFooterButtons } from "../../ui/DialogFooterButtons";
import { SmallButton } from "../common/SmallButton";

type EditorTab = "content" | "layout";

// The chosen logo file and the address of its preview, made at once.
function usePendingLogo() {
  const [pending, setPending] = useState<{ file: File; preview: string } | null>(null);
  useEffect(() => () => (pending ? URL.revokeObjectURL(pending.preview) : undefined), [pending]);
  return {
    pending,
    choose: (file: File) => setPending({ file, preview: URL.createObjectURL(file) }),
    clear: () => setPending(null),
  };
}

// Page scrolling stays blocked while the editor is open.
function useScrollBlocked() {
  useEffect(() => {
    const was = document.body.style.overflow;
    document.body.style.overflow = "hidden";
    return () => {
      document.body.style.overflow = was;
    };
  }, []);
}

export function TemplateEditorDialog({ template, service, onClose, onSaved }: { template: Template | null; service: TemplateService; onClose: () => void; onSaved: () => void }) {
  const notify = useNotification();
  const ids = useId();
  const fileInput = useRef<HTMLInputElement>(null);
  const [form, setForm] = useState<EditorForm>(() => formOf(template));
  const [tab, setTab] = useState<EditorTab>("content");
  const [saving, setSaving] = useState(false);
  const logo = usePendingLogo();
  useScrollBlocked();

  const set = <K extends keyof EditorForm>(field: K, value: EditorForm[K]) => setForm((was) => ({ ...was, [field]: value }));
  const shownLogo = logo.pending?.preview ?? logoSource(form.logo_url);

  const pick = (file: File | undefined) => {
    if (!file) return;
    const refusal = logoRefusal(file);
    if (refusal) {
      notify.showErrorPopup(shellTexts.error, refusal === "notImage" ? T.notImage : T.tooLarge);
      return;
    }
    logo.choose(file);
  };

  const removeLogo = () => {
    logo.clear();
    set("logo_url", "");
    if (fileInput.current) fileInput.current.value = "";
  };

  const create = async () => {
    let made: Template;
    try {
      made = await service.createTemplate(fieldsOf(form));
    } catch (error) {
      pageLogger.warn("[TemplateEditor] creation failed:", error);
      notify.showErrorPopup(shellTexts.error, T.createFailed);
      return;
    }
    if (logo.pending && made?.id) {
      try {
        const reply = await service.uploadTemplateLogo(made.id, logo.pending.file);
        await service.updateTemplate(made.id, { logo_url: reply.logo_url });
      } catch (error) {
        pageLogger.warn("[TemplateEditor] logo of a new template failed:", error);
        notify.showWarningPopup(T.warning, T.createdLogoFailed);
      }
    }
    notify.showSuccessPopup(shellTexts.success, T.created);
    onSaved();
  };

  const modify = async (id: string) => {
    let fields = form;
    if (logo.pending) {
      try {
        const reply = await service.uploadTemplateLogo(id, logo.pending.file);
        fields = { ...form, logo_url: reply.logo_url };
        setForm(fields);
        logo.clear();
      } catch (error) {
        pageLogger.warn("[TemplateEditor] logo upload failed:", error);
        notify.showErrorPopup(shellTexts.error, T.logoFailed);
        return;
      }
    }
    try {
      await service.updateTemplate(id, fieldsOf(fields));
    } catch (error) {
      pageLogger.warn("[TemplateEditor] change failed:", error);
      notify.showErrorPopup(shellTexts.error, T.editFailed);
      return;
    }
    notify.showSuccessPopup(shellTexts.success, T.edited);
    onSaved();
  };

  const save = async () => {
    setSaving(true);
    try {
      await (template ? modify(template.id) : create());
    } finally {
      setSaving(false);
    }
  };

  const logoLabel = logo.pending ? T.changeLogo : form.logo_url ? T.replaceLogo : T.addLogo;
  const submit = template ? (saving ? T.saving : T.submitEdit) : saving ? T.creating : T.submitCreate;
  return (
    <AdminModal open title={template ? T.editTitle : T.createTitle} onClose={onClose} closable={!saving} className="template-editor">
      <p className="admin-muted">{template ? T.editHint(template.name) : T.createHint}</p>
      <InnerTabs
        label={T.editorTabs}
        active={tab}
        onChoose={setTab}
        tabs={[
          { id: "content", label: T.contentTab },
          { id: "layout", label: T.layoutTab },
        ]}
      >
        {tab === "content" ? (
          <div className="admin-form">
            <label htmlFor={`${ids}-name`}>{T.name}</label>
            <input id={`${ids}-name`} className="admin-input" value={form.name} onChange={(event) => set("name", event.target.value)} />
            <label htmlFor={`${ids}-description`}>{T.description}</label>
            <textarea id={`${ids}-description`} className="admin-textarea" rows={2} value={form.description} onChange={(event) => set("description", event.target.value)} />
            <fieldset className="admin-fieldset">
              <legend>{T.logo}</legend>
              <p className="admin-muted">{T.logoHint}</p>
              <div className="template-logo-choice">
                {shownLogo ? <img className="template-logo template-logo--large" src={shownLogo} alt={T.logoAlt} /> : null}
                <input
                  ref={fileInput}
                  id={`${ids}-logo`}
                  type="file"
                  accept="image/*"
                  className="admin-sr-only"
                  aria-label={T.logo}
                  tabIndex={-1}
                  onChange={(event) => pick(event.target.files?.[0])}
                />
                <SmallButton onClick={() => fileInput.current?.click()}>{logoLabel}</SmallButton>
                {shownLogo ? (
                  <SmallButton onClick={removeLogo} danger>
                    {T.removeLogo}
                  </SmallButton>
                ) : null}
              </div>
            </fieldset>
            <label htmlFor={`${ids}-preview`}>{T.samplePreview}</label>
            <p className="admin-muted">{T.samplePreviewHint}</p>
            <textarea id={`${ids}-preview`} className="admin-textarea" rows={4} value={form.preview} onChange={(event) => set("preview", event.target.value)} />
            <label htmlFor={`${ids}-content`}>{T.prompt}</label>
            <p className="admin-muted">{T.promptHint}</p>
            <textarea id={`${ids}-content`} className="admin-textarea" rows={8} value={form.content} onChange={(event) => set("content", event.target.value)} />
          </div>
        ) : (
          <div>
            <h3>{T.layoutTitle}</h3>
            <p className="admin-muted">{T.layoutHint}</p>
            <TemplateLayoutEditor layout={form.layout_config} logo={shownLogo} onChange={(layout_config) => set("layout_config", layout_config)} />
          </div>
        )}
      </InnerTabs>
      <DialogFooterButtons cancel={T.cancel} onCancel={onClose} confirm={submit} onConfirm={() => void save()} busy={saving} blocked={!formReady(form)} />
    </AdminModal>
  );
}
