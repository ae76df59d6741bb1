// The warning shown while the backend cannot be reached.
export default function OfflineBanner() {
  return null;
}
