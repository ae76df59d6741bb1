// The offer of a newer version, above the page.
export default function UpdateBanner() {
  return null;
}
