// What the recording feature offers the rest of the page.
export const loadRecordingPage = () => import("./RecordingPage");
export const loadFloatingPill = () => import("./FloatingPill");

// The door to the native recorder and upload queue.
export * from "./recordingBridge";
export { createSingleFlight, type SingleFlight } from "./singleFlight";
export { recordingTexts } from "./texts";
