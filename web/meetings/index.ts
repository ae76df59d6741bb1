export const loadMeetingsPage = () => import("./MeetingsPage");
// The meeting's "Exporter" menus (the writers they call load on demand).
export { TranscriptExportButton, type TranscriptExportButtonProps } from "./TranscriptExportButton";
export { SummaryExportButton, type SummaryExportButtonProps } from "./SummaryExportButton";
// The meeting detail for the other pages that open one, and its share dialog.
// (loaded on demand: the detail and the dialog stay out of the first route).
export const loadMeetingDetailHost = () => import("./MeetingDetailHost");
export const loadMeetingShareDialog = () => import("./MeetingShareDialog");
export type { MeetingDetailDeletion, MeetingDetailHostProps, MeetingDetailViewRules } from "./MeetingDetailHost";
export type { MeetingShareDialogProps } from "./MeetingShareDialog";
export { folderMeetingToMeeting, isOwner, mayEdit, resolveInitialTab, parseSavedTranscript, formatTranscriptEntries, type DetailTab } from "./meetingDetailRules";
export { speakerDisplayName, hasCustomSpeakerName } from "./speakerNames";
export { useGenerationStore } from "./generationStore";
export { SummaryConfirmation } from "./SummaryConfirmation";
