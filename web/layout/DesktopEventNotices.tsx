// The program's reports about a recording and the upload queue (wake from
// sleep, end of meeting suspected, microphone changed, system audio
// stopped, session gone, recovered recordings), drawn over the content at
// the top right. Not built yet: shows nothing.
export default function DesktopEventNotices() {
  return null;
}
