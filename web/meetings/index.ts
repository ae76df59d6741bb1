export const loadMeetingsPage = () => import("./MeetingsPage");
export const loadExportPage = () => import("./ExportPage");
// The meeting's "Exporter" menus (the writers they call load on demand).
export { TranscriptExportButton, type TranscriptExportButtonProps } from "./TranscriptExportButton";
export { SummaryExportButton, type SummaryExportButtonProps } from "./SummaryExportButton";
