// The back office's calls for the templates tab beyond the template
// service: the widget templates and the assignments of a template to users.
// Failures reach the caller as the REST client's rejection.

import { backendApi } from "../../shell/backend";
import type { BackendApi } from "../../shell/backendApi";
import type { TemplateAssignment, WidgetTemplate } from "./templatesAdmin";

export function createTemplatesAdminService(api: BackendApi) {
  const at = (id: string) => `/api/templates/${encodeURIComponent(id)}`;
  return {
    widgetTemplates: async (): Promise<WidgetTemplate[]> => (await api.get<{ templates?: WidgetTemplate[] }>("/api/widget-templates/")).templates ?? [],
    assignments: async (id: string): Promise<TemplateAssignment[]> => (await api.get<{ user_assignments?: TemplateAssignment[] }>(`${at(id)}/assignments`)).user_assignments ?? [],
    assign: async (id: string, userId: string | number): Promise<void> => {
      await api.post(`${at(id)}/assign/${encodeURIComponent(String(userId))}`);
    },
    unassign: async (id: string, userId: string | number): Promise<void> => {
      await api.delete(`${at(id)}/unassign/${encodeURIComponent(String(userId))}`);
    },
  };
}

export type TemplatesAdminService = ReturnType<typeof createTemplatesAdminService>;

export const templatesAdminService: TemplatesAdminService = createTemplatesAdminService(backendApi);
