// The page's layers, read from its sources: one stacking scale, one dialog
// component, one toast queue, each class defined once; and the dialog
// component itself in a document: each dialog in its layer of the one modal
// root, the last opened on top and alone answering the keyboard.

import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";

import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";

import { Dialog, MODAL_ROOT_ID } from "../../ui/Dialog";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const web = join(import.meta.dirname, "../..");
const SKIPPED = new Set(["node_modules", "dist", "test", "bench", "public"]);

function sources(extension: RegExp, folder = web): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    if (SKIPPED.has(entry.name)) return [];
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return sources(extension, path);
    return extension.test(entry.name) ? [relative(web, path)] : [];
  });
}
const read = (file: string) => readFileSync(join(web, file), "utf8");
const withoutComments = (css: string) => css.replace(/\/\*[\s\S]*?\*\//g, "");

// 0, 1 and -1 only order the parts of one component among themselves (a
// close button over its own dialog's content, a badge over its card): they
// do not compete with the page's layers.
const LOCAL_ORDER = new Set(["0", "1", "-1"]);

describe("the stacking scale", () => {
  it("names its layers once, lowest first, in ui/layers.css", () => {
    const scale = [...withoutComments(read("ui/layers.css")).matchAll(/--layer-([a-z]+):\s*(\d+)/g)].map((match) => [match[1], Number(match[2])] as const);
    expect(scale.map(([name]) => name)).toEqual(["popover", "banner", "overlay", "modal", "alert", "toast"]);
    expect(scale.map(([, value]) => value)).toEqual([...scale.map(([, value]) => value)].sort((a, b) => a - b));
    // The page's root loads it before any feature.
    expect(read("app/main.tsx")).toContain('import "../ui/layers.css";');
  });

  it("is the only place a z-index is a number; elsewhere a layer's name or a component's own order", () => {
    const literals = sources(/\.css$/)
      .filter((file) => file !== "ui/layers.css")
      .flatMap((file) =>
        [...withoutComments(read(file)).matchAll(/z-index\s*:\s*([^;}]+)/g)]
          .map((match) => (match[1] ?? "").trim())
          .filter((value) => !/^var\(--layer-[a-z]+\)$/.test(value) && !LOCAL_ORDER.has(value))
          .map((value) => `${file}: z-index ${value}`),
      );
    expect(literals).toEqual([]);
  });

  it("puts the toasts above every dialog", () => {
    expect(withoutComments(read("app/styles.css"))).toMatch(/\.toasts \{[^}]*z-index: var\(--layer-toast\)/);
    expect(withoutComments(read("frame/desktopNotices.css"))).toMatch(/\.desktop-toasts \{[^}]*z-index: var\(--layer-toast\)/);
    expect(withoutComments(read("ui/dialog.css"))).toMatch(/\.ui-dialog-layer \{[^}]*z-index: var\(--layer-modal\)/);
  });
});

describe("one dialog, one toast queue", () => {
  // The guided tour points at the page beside its card and has its own
  // ring; the confirmation animation is a status that takes no focus.
  const NOT_DIALOGS = new Set(["frame/WelcomeTour.tsx", "ui/ConfirmationDialog.tsx"]);
  const components = () => sources(/\.tsx$/).filter((file) => file !== "ui/Dialog.tsx" && !NOT_DIALOGS.has(file));

  it("leaves the modal role, the backdrop and the focus trap to ui/Dialog", () => {
    const handMade = components().flatMap((file) => {
      const text = read(file);
      return [
        /aria-modal/.test(text) ? `${file}: aria-modal` : null,
        /className=\{?["`'][^"`']*backdrop/.test(text) && !text.includes("frame-drawer-backdrop") ? `${file}: backdrop` : null,
        /keepFocusInside/.test(text) ? `${file}: focus trap` : null,
      ].filter((found): found is string => found !== null);
    });
    expect(handMade).toEqual([]);
    // The drawer's backdrop is the one that is not a dialog's: it belongs to the sidebar.
    expect(sources(/\.tsx$/).filter((file) => read(file).includes("frame-drawer-backdrop"))).toEqual(["frame/AppSidebar.tsx"]);
  });

  it("shows every toast through shell/toasts.ts", () => {
    const ownQueues = sources(/\.tsx$/).filter(
      (file) => /className=["`'][^"`']*toasts["`' ]/.test(read(file)) && file !== "shell/NotificationProvider.tsx" && file !== "frame/DesktopEventNotices.tsx",
    );
    expect(ownQueues).toEqual([]);
  });
});

describe("classes", () => {
  it("defines a class on its own in one style sheet only, so that no chunk's order decides", () => {
    const definedIn = new Map<string, Set<string>>();
    for (const file of sources(/\.css$/)) {
      for (const match of withoutComments(read(file)).matchAll(/([^{}]+)\{/g)) {
        for (const selector of (match[1] ?? "").split(",")) {
          const bare = /^\.([\w-]+)$/.exec(selector.trim());
          if (!bare?.[1]) continue;
          const files = definedIn.get(bare[1]) ?? new Set<string>();
          files.add(file);
          definedIn.set(bare[1], files);
        }
      }
    }
    const twice = [...definedIn].filter(([, files]) => files.size > 1).map(([name, files]) => `.${name}: ${[...files].join(", ")}`);
    expect(twice).toEqual([]);
  });
});

describe("the dialog component", () => {
  let root: Root | null = null;
  let host: HTMLElement | null = null;
  afterEach(() => {
    act(() => root?.unmount());
    host?.remove();
    root = null;
  });

  function Nested({ onOuterClose, onInnerClose }: { onOuterClose: () => void; onInnerClose: () => void }) {
    const [inner, setInner] = useState(false);
    return (
      <Dialog onClose={onOuterClose} label="Questionnaire">
        <button type="button" onClick={() => setInner(true)}>
          Ouvrir
        </button>
        <Dialog open={inner} label="Choix" onClose={() => (onInnerClose(), setInner(false))}>
          <button type="button">Un</button>
          <button type="button">Deux</button>
        </Dialog>
      </Dialog>
    );
  }

  it("draws each dialog in its own layer of the modal root; the one opened from another lies above it and alone takes Tab and Escape; the focus comes back on closing", async () => {
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
    const closed: string[] = [];
    act(() => root?.render(<Nested onOuterClose={() => closed.push("outer")} onInnerClose={() => closed.push("inner")} />));
    const modalRoot = document.getElementById(MODAL_ROOT_ID);
    expect(modalRoot?.querySelectorAll("[data-dialog-layer]")).toHaveLength(1);
    expect(host.querySelector('[role="dialog"]')).toBeNull();
    const opener = [...document.querySelectorAll("button")].find((button) => button.textContent === "Ouvrir");
    opener?.focus();
    await act(async () => {
      opener?.click();
      await Promise.resolve();
    });
    const layers = [...(modalRoot?.querySelectorAll("[data-dialog-layer]") ?? [])];
    // Same layer of the scale, later in the root: drawn above.
    expect(layers.map((layer) => layer.querySelector('[role="dialog"]')?.getAttribute("aria-label"))).toEqual(["Questionnaire", "Choix"]);
    const inner = layers[1]?.querySelector<HTMLElement>('[role="dialog"]');
    expect(document.activeElement).toBe(inner);
    const [one, two] = [...(inner?.querySelectorAll("button") ?? [])];
    two?.focus();
    act(() => {
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true }));
    });
    expect(document.activeElement).toBe(one);
    await act(async () => {
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
      await Promise.resolve();
    });
    expect(closed).toEqual(["inner"]);
    expect(modalRoot?.querySelectorAll("[data-dialog-layer]")).toHaveLength(1);
    expect(document.activeElement).toBe(opener);
    await act(async () => {
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
      await Promise.resolve();
    });
    expect(closed).toEqual(["inner", "outer"]);
  });

  it("puts a question on the alert layer, and a dialog without a close callback stays on Escape and on its backdrop", () => {
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
    act(() =>
      root?.render(
        <Dialog role="alertdialog" label="Vraiment ?">
          <button type="button">Oui</button>
        </Dialog>,
      ),
    );
    const layer = document.querySelector("[data-dialog-layer]");
    expect(layer?.classList.contains("ui-dialog-layer--alert")).toBe(true);
    act(() => {
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
      layer?.querySelector<HTMLElement>(".ui-dialog-backdrop")?.click();
    });
    expect(document.querySelector('[role="alertdialog"]')?.getAttribute("aria-label")).toBe("Vraiment ?");
  });
});
