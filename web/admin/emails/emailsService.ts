// The back office's calls for the e-mails it sends: stored e-mail templates,
// their previews, and the onboarding sequence. Failures reach the caller as
// the REST client's rejection.

import type { BackendApi } from "../../shell/backendApi";
import { backendApi } from "../../shell/backend";

export interface EmailPreview {
  subject?: string;
  html_content?: string;
}

export interface Automation {
  code: string;
  subject?: string;
  kind?: string;
  enabled?: boolean;
  template_id?: string | number | null;
  trigger?: { type?: string; label?: string };
  audience?: { label?: string; condition?: string };
  when?: { type?: string; editable?: boolean; delay_days_default?: number | null; delay_days_override?: number | null; delay_days_effective?: number | null };
  updated_at?: string | null;
}

export interface SequenceStats {
  stats?: { code: string; recent_count?: number; total_all_time?: number; last_sent?: string | null }[];
  recent?: { user_id?: string | number; email?: string; full_name?: string | null; code?: string; sent_at?: string }[];
}

export interface ScanCandidates {
  candidates?: { user_id?: string | number; email?: string; language?: string; codes_to_send?: string[] }[];
  candidates_count?: number;
  task_id?: string;
}

export interface EmailTemplate {
  id: string | number;
  name?: string;
  description?: string | null;
  subject?: string;
  html_content?: string;
  text_content?: string | null;
}

export interface EmailDraft {
  subject: string;
  html_content: string;
  text_content: string | null;
}

export interface UserFilters {
  organization_id?: string;
  meeting_activity?: string;
  onboarding_status?: string;
  order_by?: string;
}

export interface FilteredUser {
  id: string | number;
  email?: string;
  full_name?: string | null;
  onboarding_status?: string | null;
}

export interface EmailsService {
  listTemplates(): Promise<EmailTemplate[]>;
  getTemplate(id: string): Promise<EmailTemplate>;
  saveTemplate(id: string, template: { name: string; description: string | null } & EmailDraft): Promise<unknown>;
  previewDraft(draft: EmailDraft): Promise<EmailPreview>;
  filteredUsers(filters: UserFilters): Promise<FilteredUser[]>;
  sendCustom(subject: string, content: string, recipients: string[]): Promise<{ sent_count?: number }>;
  sendWithTemplate(templateId: string, recipients: string[], draft: EmailDraft): Promise<{ sent_count?: number }>;
  previewTemplate(id: string): Promise<EmailPreview>;
  automations(): Promise<Automation[]>;
  sequenceStats(): Promise<SequenceStats>;
  setEnabled(code: string, enabled: boolean): Promise<unknown>;
  setDelay(code: string, days: number): Promise<unknown>;
  triggerScan(dryRun: boolean): Promise<ScanCandidates>;
}

const part = (value: string) => encodeURIComponent(value);

export function createEmailsService(api: BackendApi): EmailsService {
  return {
    listTemplates: async () => {
      const reply = await api.get("/admin/email-templates?active_only=true");
      const list = (reply as { templates?: unknown } | null)?.templates;
      return Array.isArray(list) ? (list as EmailTemplate[]) : [];
    },
    getTemplate: async (id) => {
      const reply = await api.get(`/admin/email-templates/${part(id)}`);
      return ((reply as { template?: EmailTemplate } | null)?.template ?? reply) as EmailTemplate;
    },
    saveTemplate: (id, template) => api.put(`/admin/email-templates/${part(id)}`, template),
    previewDraft: (draft) => api.post("/admin/email-templates/preview-draft", draft),
    filteredUsers: async (filters) => {
      const query = new URLSearchParams(Object.entries(filters).filter((entry): entry is [string, string] => typeof entry[1] === "string" && entry[1] !== ""));
      const reply = await api.get(`/admin/users/filtered?${query.toString()}`);
      const list = (reply as { users?: unknown } | null)?.users;
      return Array.isArray(list) ? (list as FilteredUser[]) : [];
    },
    sendCustom: (subject, content, recipients) => api.post("/admin/emails/send-custom", { subject, content, recipient_emails: recipients }),
    sendWithTemplate: (templateId, recipients, draft) =>
      api.post("/admin/emails/send-with-template", { template_id: templateId, recipient_emails: recipients, custom_variables: null, draft_overrides: draft }),
    previewTemplate: (id) => api.post(`/admin/email-templates/${part(id)}/preview`, {}),
    automations: async () => {
      const reply = await api.get("/admin/onboarding/emails/automations");
      const list = (reply as { automations?: unknown } | null)?.automations;
      return Array.isArray(list) ? (list as Automation[]) : [];
    },
    sequenceStats: () => api.get("/admin/onboarding/emails/sequence/stats?days=7"),
    setEnabled: (code, enabled) => api.put(`/admin/onboarding/emails/sequence/${part(code)}/enabled`, { enabled }),
    setDelay: (code, days) => api.put(`/admin/onboarding/emails/sequence/${part(code)}/delay`, { delay_days: days }),
    triggerScan: (dryRun) => api.post(`/admin/onboarding/emails/trigger-scan?dry_run=${dryRun ? "true" : "false"}`, {}),
  };
}

export const emailsService = createEmailsService(backendApi);
