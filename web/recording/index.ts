// What the recording feature offers the rest of the page.
export const loadRecordingPage = () => import("./RecordingPage");
export const loadFloatingPill = () => import("./FloatingPill");
