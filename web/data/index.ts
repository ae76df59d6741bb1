// The page's shared data: the client store and the services over the backend.
export { useDataStore } from "./useDataStore";
export { TIME_TO_LIVE_MS, type Collection, type CollectionMeta, type CollectionStatus, type DataActions, type DataState, type DataStore } from "./dataStore";
export { idbStorage, idbStorageSize } from "./idbStorage";
export * from "./autoSynthesis";
export { OPTIMISTIC_MATCH_MS, OPTIMISTIC_PREFIXES, isOptimisticMeetingId, mergeFetchedWithOptimisticMeetings, realMeetingMatchesOptimistic, sortNewestFirst } from "./optimisticMerge";
export { normalizeTitle } from "./titles";
export { normalizeMeeting, type Meeting, type SharePermissions, type SummaryStatus, type TranscriptStatus, type Utterance } from "./meeting";
export * from "./meetingsService";
export { adminUsersService, createAdminUsersService, type AdminUsersService, type AdminUsersServiceParts } from "./adminUsersService";
export { meetingsTexts } from "./meetingsTexts";
export { PERMISSIONS_UPDATED, shareService, type Contact, type ReceivedFolderShare, type ShareGrant, type ShareHistoryItem, type ShareRole, type ShareService } from "./shareService";
export type { Folder } from "./storeSources";
export type { Template, TemplateList } from "./templateService";
export {
  CACHED_PROFILE_KEY,
  MAX_PROFILE_PICTURE_BYTES,
  PERSONA_CODES,
  PLATFORM_CHOICES,
  createProfileService,
  getCachedUserProfile,
  normalizeProfile,
  profileService,
  type ContextBiasWords,
  type ContextBiasWordsService,
  type OnboardingStatus,
  type PersonaCode,
  type PlatformChoice,
  type ProfileService,
  type UserProfile,
} from "./profileService";
export {
  CONNECT_TIMEOUT_MS,
  ConnectedAppsError,
  connectedAppsService,
  createConnectedAppsService,
  type AppConnection,
  type AppEndpoint,
  type ConnectedAppsService,
  type FormFields,
  type PendingConnection,
  type SupportedApp,
  type WhatsAppStatus,
} from "./connectedAppsService";
export { HISTORY_LIMIT_MAX, createSuggestionsService, suggestionsService, type Suggestion, type SuggestionHistoryPage, type SuggestionStatus, type SuggestionsService } from "./suggestionsService";
export * from "./folderService";
export * from "./folderRules";
export { ancestorsOf, isTreeTop } from "./treeWalk";
export * from "./organizationService";
export * from "./conversationService";
export { useShareUnreadBadge, BADGE_REFRESH_MS } from "./shareUnreadBadge";
export {
  SUPPORT_TICKET_STATUS_LABELS,
  TICKET_STATUSES,
  createSupportTicketService,
  supportTicketService,
  ticketStatusLabel,
  type AdminTicketFilter,
  type AdminTicketList,
  type SupportTicket,
  type SupportTicketService,
  type TicketMessage,
  type TicketStatus,
  type TicketViewer,
} from "./supportTicketService";
export { formatTicketAge, formatTicketTime, ticketAuthorLabel, ticketIdText, ticketEventChange, ticketMessagesChanged, type TicketEventChange } from "./supportTicketRules";
export { TICKET_REFRESH_MS, useSupportTicketRealtime } from "./useSupportTicketRealtime";
export * from "./orgConversationService";
export { createGenerationStore, useGenerationStore, type Generation } from "./generationStore";
