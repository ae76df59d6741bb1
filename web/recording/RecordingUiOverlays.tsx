// What a recording's end raises on whatever page is shown.
export default function RecordingUiOverlays() {
  return null;
}
