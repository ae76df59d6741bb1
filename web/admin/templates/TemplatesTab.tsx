// "Templates": the platform's summary templates and widget templates, with
// the editor, the preview, the deletion questions and the assignments of a
// template to users.

import { useCallback, useEffect, useState } from "react";

import { templateService as defaultTemplates, type Template, type TemplateService } from "../../data/templateService";
import { useNotification } from "../../shell/NotificationProvider";
import { pageLogger } from "../../shell/pageLogger";
import { formatDate } from "../../ui/format";
import { AdminModal, AskDialog } from "../../ui/AskDialog";
import { ReadFailed } from "../../ui/ReadFailed";
import { TextButton } from "../../ui/TextButton";
import { DataTable } from "../common/DataTable";
import { Figure } from "../common/Figure";
import { InnerTabs } from "./InnerTabs";
import { TemplateAssignmentsDialog } from "./TemplateAssignmentsDialog";
import { TemplateEditorDialog } from "./TemplateEditorDialog";
import { createdLabel, logoSource, type WidgetTemplate } from "./templatesAdmin";
import { templatesAdminService as defaultService, type TemplatesAdminService } from "./templatesAdminService";
import { shellTexts } from "../common/texts";
import { templatesTexts as T } from "./texts";
import { SmallButton } from "../common/SmallButton";

type InnerTabId = "classic" | "widgets";

const created = (value: string | null | undefined) => createdLabel(value, formatDate);

export function TemplateLogo({ logoUrl }: { logoUrl: string | null | undefined }) {
  const source = logoSource(logoUrl);
  const [failed, setFailed] = useState<string | null>(null);
  if (!source || failed === source)
    return (
      <span className="template-logo template-logo--icon" aria-hidden="true">
        📄
      </span>
    );
  return <img className="template-logo" src={source} alt="" onError={() => setFailed(source)} />;
}

function ClassicTable({
  templates,
  onAssign,
  onPreview,
  onEdit,
  onDelete,
  onCreate,
}: {
  templates: Template[];
  onAssign: (t: Template) => void;
  onPreview: (t: Template) => void;
  onEdit: (t: Template) => void;
  onDelete: (t: Template) => void;
  onCreate: () => void;
}) {
  if (templates.length === 0)
    return (
      <div className="admin-centred">
        <p className="admin-strong">{T.empty}</p>
        <p className="admin-muted">{T.emptyHint}</p>
        <button type="button" className="admin-button admin-button--primary" onClick={onCreate}>
          {T.create}
        </button>
      </div>
    );
  return (
    <DataTable columns={T.classicColumns} rows={templates} empty={null}>
      {(template) => (
        <tr key={template.id}>
          <td>
            <span className="template-name">
              <TemplateLogo logoUrl={template.logo_url} />
              <span>{template.name}</span>
              {template.is_default ? <span className="admin-badge admin-badge--blue">{T.isDefault}</span> : null}
            </span>
          </td>
          <td className="admin-cell--wrap">{template.description?.trim() ? template.description : T.noDescription}</td>
          <td>{template.is_system ? <span className="admin-badge admin-badge--orange">{T.system}</span> : <span className="admin-badge admin-badge--grey">{T.personal}</span>}</td>
          <td>{created(template.created_at)}</td>
          <td>
            <div className="admin-row-actions">
              <SmallButton onClick={() => onAssign(template)}>{T.assignments}</SmallButton>
              <SmallButton onClick={() => onPreview(template)}>{T.preview}</SmallButton>
              <SmallButton onClick={() => onEdit(template)}>{T.edit}</SmallButton>
              <SmallButton onClick={() => onDelete(template)} danger>
                {T.remove}
              </SmallButton>
            </div>
          </td>
        </tr>
      )}
    </DataTable>
  );
}

// The widget templates are listed only: their buttons do nothing yet.
function WidgetTable({ templates }: { templates: WidgetTemplate[] }) {
  if (templates.length === 0)
    return (
      <div className="admin-centred">
        <p className="admin-strong">{T.widgetEmpty}</p>
        <p className="admin-muted">{T.widgetEmptyHint}</p>
      </div>
    );
  return (
    <DataTable columns={T.widgetColumns} rows={templates} empty={null}>
      {(template) => (
        <tr key={template.id}>
          <td>{template.name}</td>
          <td className="admin-cell--wrap">{template.description?.trim() ? template.description : T.noDescription}</td>
          <td>{T.widgets(template.widgets?.length ?? 0)}</td>
          <td>{created(template.created_at)}</td>
          <td>
            <div className="admin-row-actions">
              {[T.view, T.edit, T.remove].map((label) => (
                <button key={label} type="button" className="admin-button admin-button--small">
                  {label}
                </button>
              ))}
            </div>
          </td>
        </tr>
      )}
    </DataTable>
  );
}

function hasLayout(stored: unknown): boolean {
  return stored !== null && stored !== undefined && !(typeof stored === "object" && Object.keys(stored).length === 0);
}

function PreviewDialog({ template, onClose, onEdit }: { template: Template | null; onClose: () => void; onEdit: (t: Template) => void }) {
  return (
    <AdminModal open={template !== null} title={template ? T.previewTitle(template.name) : ""} onClose={onClose} wide>
      {template ? (
        <div className="template-preview">
          {template.description ? <p>{template.description}</p> : null}
          <h3>{T.instructions}</h3>
          <pre className="admin-pre">{template.content}</pre>
          {template.preview ? (
            <>
              <h3>{T.sampleOutput}</h3>
              <pre className="admin-pre">{template.preview}</pre>
            </>
          ) : null}
          {hasLayout(template.layout_config) ? (
            <>
              <h3>{T.layoutConfig}</h3>
              <pre className="admin-pre">{JSON.stringify(template.layout_config, null, 2)}</pre>
            </>
          ) : null}
          <div className="admin-modal__buttons">
            <TextButton className="admin-button" onClick={onClose} label={T.close} />
            <TextButton className="admin-button admin-button--primary" onClick={() => onEdit(template)} label={T.edit} />
          </div>
        </div>
      ) : null}
    </AdminModal>
  );
}

// The editor: closed, open for a new template, or open for one template.
type Editing = { template: Template | null } | null;

export default function TemplatesTab({ templates: templateCalls = defaultTemplates, service = defaultService }: { templates?: TemplateService; service?: TemplatesAdminService }) {
  const notify = useNotification();
  const [loaded, setLoaded] = useState(false);
  // The first list whose last read failed, if one did.
  const [unread, setUnread] = useState<"templates" | "widgets" | null>(null);
  const [templates, setTemplates] = useState<Template[]>([]);
  const [widgets, setWidgets] = useState<WidgetTemplate[]>([]);
  const [inner, setInner] = useState<InnerTabId>("classic");
  const [toDelete, setToDelete] = useState<Template | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [previewed, setPreviewed] = useState<Template | null>(null);
  const [editing, setEditing] = useState<Editing>(null);
  const [assigning, setAssigning] = useState<Template | null>(null);

  const load = useCallback(async () => {
    // The widget templates are read after the others: a failure of the
    // first read leaves both unread.
    let reading: "templates" | "widgets" = "templates";
    try {
      const list = await templateCalls.getTemplates();
      setTemplates(list.templates ?? []);
      reading = "widgets";
      setWidgets(await service.widgetTemplates());
      setUnread(null);
    } catch (error) {
      pageLogger.warn("[TemplatesTab] read failed:", error);
      setUnread(reading);
      notify.showErrorPopup(shellTexts.error, T.loadFailed);
    } finally {
      setLoaded(true);
    }
  }, [templateCalls, service, notify]);

  useEffect(() => {
    void Promise.resolve().then(load);
  }, [load]);

  const remove = async (template: Template) => {
    setDeleting(true);
    try {
      await templateCalls.deleteTemplate(template.id);
      notify.showSuccessPopup(shellTexts.success, template.is_system ? T.systemDeleted(template.name) : T.deleted(template.name));
      void load();
    } catch (error) {
      pageLogger.warn("[TemplatesTab] deletion failed:", error);
      notify.showErrorPopup(shellTexts.error, template.is_system ? T.systemDeleteFailed : T.deleteFailed);
    } finally {
      setDeleting(false);
      setToDelete(null);
    }
  };

  const openEditor = (template: Template | null) => {
    setPreviewed(null);
    setEditing({ template });
  };

  if (!loaded)
    return (
      <div className="admin-centred" aria-busy="true">
        <span className="admin-spinner" role="status" aria-label={shellTexts.loading} />
      </div>
    );

  const systemCount = templates.filter((template) => template.is_system).length;
  const figures: [string, number][] = [
    [T.classicCount, templates.length],
    [T.widgetCount, widgets.length],
    [T.systemCount, systemCount],
  ];
  return (
    <section className="templates-tab">
      <div className="admin-toolbar">
        <div>
          <h2>{T.title}</h2>
          <p className="admin-muted">{T.subtitle}</p>
        </div>
        <TextButton className="admin-button" onClick={() => void load()} label={T.refresh} />
        <TextButton className="admin-button admin-button--primary" onClick={() => openEditor(null)} label={T.create} />
      </div>
      <div className="admin-figures">
        {figures.map(([label, value]) => (
          <Figure key={label} label={label} value={value} />
        ))}
      </div>
      <InnerTabs
        label={T.tabs}
        active={inner}
        onChoose={setInner}
        tabs={[
          { id: "classic", label: T.classicTab(templates.length) },
          { id: "widgets", label: T.widgetTab(widgets.length) },
        ]}
      >
        {inner === "classic" && unread === "templates" && templates.length === 0 ? (
          <ReadFailed text={T.loadFailed} onRetry={() => void load()} className="admin-centred" buttonClassName="admin-button" />
        ) : inner !== "classic" && unread !== null && widgets.length === 0 ? (
          <ReadFailed text={T.loadFailed} onRetry={() => void load()} className="admin-centred" buttonClassName="admin-button" />
        ) : inner === "classic" ? (
          <ClassicTable templates={templates} onAssign={setAssigning} onPreview={setPreviewed} onEdit={openEditor} onDelete={setToDelete} onCreate={() => openEditor(null)} />
        ) : (
          <WidgetTable templates={widgets} />
        )}
      </InnerTabs>
      <AskDialog
        open={toDelete !== null}
        title={T.deleteTitle}
        yesLabel={T.yes}
        noLabel={T.no}
        busy={deleting}
        onNo={() => setToDelete(null)}
        onYes={() => (toDelete ? void remove(toDelete) : undefined)}
      >
        {toDelete ? <p>{toDelete.is_system ? T.askSystem(toDelete.name) : T.askPersonal(toDelete.name)}</p> : null}
      </AskDialog>
      <PreviewDialog template={previewed} onClose={() => setPreviewed(null)} onEdit={openEditor} />
      {editing ? (
        <TemplateEditorDialog
          key={editing.template?.id ?? "new"}
          template={editing.template}
          service={templateCalls}
          onClose={() => setEditing(null)}
          onSaved={() => {
            setEditing(null);
            void load();
          }}
        />
      ) : null}
      {assigning ? <TemplateAssignmentsDialog template={assigning} service={service} onClose={() => setAssigning(null)} /> : null}
    </section>
  );
}
