// The window events the page's modules send each other about recordings.
export const RECORDING_SAVED = "vantrel:recording-saved";
export const WINDOW_TRANSITION_END = "vantrel:window-transition-end";
