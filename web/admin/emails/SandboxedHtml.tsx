// HTML the backend stores (an e-mail's body), shown in a frame that may run
// nothing and reaches nothing of the page: `sandbox` is empty (no scripts,
// no same origin, no navigation), and the HTML goes in through `srcdoc`.
// The frame's document has a policy of its own, before the HTML: nothing
// is fetched (its pictures show only as data: addresses), so an e-mail's
// picture on an outside host never learns who looked at it.

export const PREVIEW_POLICY = "default-src 'none'; img-src data:; style-src 'unsafe-inline'";

// The frame's document: the policy first, then the HTML.
export const previewDocument = (html: string): string => `<meta http-equiv="Content-Security-Policy" content="${PREVIEW_POLICY}">${html}`;

export function SandboxedHtml({ html, title, height = 500 }: { html: string; title: string; height?: number }) {
  return <iframe className="sandboxed-html" sandbox="" srcDoc={previewDocument(html)} title={title} style={{ height }} />;
}
