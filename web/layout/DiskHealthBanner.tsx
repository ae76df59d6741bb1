// The disk's write errors during a recording, in the notice stack. Not
// built yet: shows nothing.
export default function DiskHealthBanner() {
  return null;
}
