// The user's own vocabulary (words the backend is to recognise in the
// user's meetings) and the organisation's, read-only. Every save sends the
// whole own list.

import { backendApi } from "../shell/backend";
import type { BackendApi } from "../shell/backendApi";

export interface OwnWordsReply {
  words?: string[];
}

export interface OrgWordsReply {
  words?: string[];
  count?: number;
  read_only?: boolean;
}

export function createContextBiasWordsService(api: BackendApi) {
  return {
    getContextBiasWords: () => api.get<OwnWordsReply>("/profile/context-bias-words"),
    updateContextBiasWords: (words: readonly string[]) => api.put("/profile/context-bias-words", { words }),
    getOrgContextBiasWords: () => api.get<OrgWordsReply>("/profile/context-bias-words/org"),
  };
}

export type ContextBiasWordsService = ReturnType<typeof createContextBiasWordsService>;

export const contextBiasWordsService: ContextBiasWordsService = createContextBiasWordsService(backendApi);
