export const loadMeetingsPage = () => import("./MeetingsPage");
export const loadExportPage = () => import("./ExportPage");
