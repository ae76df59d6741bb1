// A page inside the frame, outside the navigation, that fails while it is
// drawn, for the page tests of the per-page error screen. Nothing links to it.

export default function PageErrorCheck(): never {
  throw new Error("Page volontairement en échec");
}
