// The running recording, shown on every page but the recording page.
export default function RecordingBanner() {
  return null;
}
