// HTML the backend stores (an e-mail's body), shown in a frame that may run
// nothing and reaches nothing of the page: `sandbox` is empty (no scripts,
// no same origin, no navigation), and the HTML goes in through `srcdoc`.

export function SandboxedHtml({ html, title, height = 500 }: { html: string; title: string; height?: number }) {
  return <iframe className="sandboxed-html" sandbox="" srcDoc={html} title={title} style={{ height }} />;
}
