// The summary templates on the backend: the list (with the default
// template's id), creation, changes, deletion and the logo upload. Failures
// reach the callers as the backend client raised them.

import { backendApi } from "../shell/backend";
import type { BackendApi } from "../shell/backendApi";

// What a template is made of, as it is created or changed.
export interface TemplateFields {
  name: string;
  description?: string;
  content: string;
  preview?: string;
  logo_url?: string;
  // Any stored form: normalizeTemplateLayout makes it whole.
  layout_config?: unknown;
}

export interface Template extends TemplateFields {
  id: string;
  is_system: boolean;
  is_default: boolean;
  created_at: string;
}

export interface TemplateList {
  templates: Template[];
  default_template_id: string | null;
}

export interface LogoUploadReply {
  logo_url: string;
  [field: string]: unknown;
}

export function createTemplateService(api: BackendApi) {
  const at = (id: string) => `/api/templates/${encodeURIComponent(id)}`;
  return {
    getTemplates: () => api.get<TemplateList>("/api/templates/"),
    createTemplate: (fields: TemplateFields) => api.post<Template>("/api/templates/", fields),
    updateTemplate: (id: string, fields: Partial<TemplateFields>) => api.put<Template>(at(id), fields),
    deleteTemplate: async (id: string): Promise<void> => {
      await api.delete(at(id));
    },
    uploadTemplateLogo: (id: string, file: File) => {
      const form = new FormData();
      form.append("file", file);
      return api.post<LogoUploadReply>(`${at(id)}/upload-logo`, form, true);
    },
  };
}

export type TemplateService = ReturnType<typeof createTemplateService>;

export const templateService: TemplateService = createTemplateService(backendApi);
export const { getTemplates, createTemplate, updateTemplate, deleteTemplate, uploadTemplateLogo } = templateService;

// A template's logo as an address the page can load: absolute ones as they
// are, paths joined to the backend's base URL.
export function templateLogoAddress(logoUrl: string, baseUrl: string = backendApi.baseUrl): string {
  if (logoUrl.startsWith("http")) return logoUrl;
  return logoUrl.startsWith("/") ? baseUrl + logoUrl : `${baseUrl}/${logoUrl}`;
}

// The template proposed for a meeting: its own when listed, else the
// default one, else the first.
export function proposedTemplate(templates: readonly Template[], meetingTemplateId?: string | null): Template | undefined {
  return templates.find((template) => meetingTemplateId != null && template.id === meetingTemplateId) ?? templates.find((template) => template.is_default) ?? templates[0];
}
