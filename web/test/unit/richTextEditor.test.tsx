import "./support/purifyInHappyDom";

import type { Editor } from "@tiptap/core";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { htmlToMarkdown } from "../../ui/richText/markdown";
import RichTextEditor from "../../ui/richText/RichTextEditor";
import type { RichTextEditorProps } from "../../ui/richText/types";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const TABLE = "| Sujet | Décision |\n| --- | --- |\n| Budget | Validé |\n| Recrutement |  |";

let host: HTMLDivElement;
let root: Root;
let onChange: ReturnType<typeof vi.fn<(markdown: string) => void>>;
let onBlur: ReturnType<typeof vi.fn<() => void>>;

beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  onChange = vi.fn<(markdown: string) => void>();
  onBlur = vi.fn<() => void>();
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

function show(props: Partial<RichTextEditorProps> & { value: string }) {
  act(() => root.render(<RichTextEditor onChange={onChange} onBlur={onBlur} {...props} />));
}

function editor(): Editor {
  const dom = host.querySelector<HTMLElement & { editor?: Editor }>(".tiptap");
  if (!dom?.editor) throw new Error("no editor");
  return dom.editor;
}

const edit = (step: (e: Editor) => void) => act(() => step(editor()));
const lastChange = () => onChange.mock.calls.at(-1)?.[0];

describe("the editor's Markdown", () => {
  it("gives a pipe table back as a pipe table with its header and separator rows", () => {
    show({ value: `Ordre du jour\n\n${TABLE}` });
    expect(host.querySelectorAll("th")).toHaveLength(2);
    edit((e) => e.chain().setTextSelection(1).insertContent("Nouvel ").run());
    expect(lastChange()).toBe(`Nouvel Ordre du jour\n\n${TABLE}`);
  });

  it("sends nothing while the user only enters and leaves the editor", () => {
    show({ value: `# Compte rendu\n\n${TABLE}` });
    const dom = editor().view.dom;
    act(() => {
      dom.dispatchEvent(new FocusEvent("focus"));
      dom.dispatchEvent(new FocusEvent("blur"));
    });
    expect(onChange).not.toHaveBeenCalled();
    expect(onBlur).toHaveBeenCalledTimes(1);
  });

  it("sends an empty text once the editor is emptied", () => {
    show({ value: "Une ligne" });
    edit((e) => e.chain().selectAll().deleteSelection().run());
    expect(onChange).toHaveBeenCalledTimes(1);
    expect(lastChange()).toBe("");
    expect(editor().getHTML()).toBe("<p></p>");
  });

  it.each([
    ["underline", (e: Editor) => e.chain().selectAll().toggleUnderline().run(), "<u>mot</u>"],
    ["highlight", (e: Editor) => e.chain().selectAll().toggleHighlight().run(), "==mot=="],
    ["colour", (e: Editor) => e.chain().selectAll().setColor("#ff0000").run(), '<span style="color: #ff0000">mot</span>'],
    ["bold", (e: Editor) => e.chain().selectAll().toggleBold().run(), "**mot**"],
    ["title", (e: Editor) => e.chain().selectAll().setHeading({ level: 2 }).run(), "## mot"],
    ["bullet", (e: Editor) => e.chain().selectAll().toggleBulletList().run(), "- mot"],
  ])("writes %s as Markdown the editor reads back", (_name, step, written) => {
    show({ value: "mot" });
    edit(step);
    expect(lastChange()).toBe(written);
    act(() => root.unmount());
    root = createRoot(host);
    show({ value: written });
    expect(htmlToMarkdown(editor().getHTML())).toBe(written);
    expect(editor().getText().trim()).toBe("mot");
  });
});

describe("the value from outside", () => {
  it("does not reset the editor when it differs only in white space", () => {
    show({ value: TABLE });
    const before = editor().state.doc;
    show({ value: `  ${TABLE.replace(/ \| /g, "   |   ")}\n\n` });
    expect(editor().state.doc).toBe(before);
  });

  it("replaces the content without an onChange when it is another text, the selection kept in the document", () => {
    show({ value: "Un texte assez long pour une sélection lointaine" });
    edit((e) => e.commands.setTextSelection(40));
    show({ value: "Court" });
    expect(editor().getText()).toBe("Court");
    expect(editor().state.selection.from).toBe(editor().state.doc.content.size - 1);
    expect(onChange).not.toHaveBeenCalled();
  });

  it("takes the echo of the user's own edit as it is", () => {
    show({ value: "Début" });
    edit((e) => e.chain().setTextSelection(6).insertContent(" et suite").run());
    const doc = editor().state.doc;
    show({ value: lastChange() ?? "" });
    expect(editor().state.doc).toBe(doc);
  });
});

describe("the toolbar", () => {
  it("offers Normal and the titles 1 to 3 only, a level-4 heading reading as Normal", () => {
    show({ value: "#### Quatre" });
    const style = host.querySelector<HTMLSelectElement>('select[aria-label="Style de texte"]');
    expect([...(style?.options ?? [])].map((o) => o.text)).toEqual(["Normal", "Titre 1", "Titre 2", "Titre 3"]);
    expect(style?.value).toBe("normal");
    expect(editor().getHTML()).not.toContain("<h4");
  });

  it("shows its buttons in order, undo disabled on a fresh document, nothing when read-only", () => {
    show({ value: "Texte" });
    const labels = [...host.querySelectorAll(".rich-text-toolbar [aria-label]")].map((e) => e.getAttribute("aria-label"));
    expect(labels).toEqual([
      "Annuler",
      "Rétablir",
      "Style de texte",
      "Gras (Ctrl+B)",
      "Italique (Ctrl+I)",
      "Souligné (Ctrl+U)",
      "Surligner",
      "Couleur du texte",
      "Liste à puces",
      "Liste numérotée",
      "Lien",
      "Tableau",
      "Effacer le formatage",
    ]);
    expect(host.querySelector<HTMLButtonElement>('[aria-label="Annuler"]')?.disabled).toBe(true);
    show({ value: "Texte", readOnly: true });
    expect(host.querySelector(".rich-text-toolbar")).toBeNull();
    expect(editor().isEditable).toBe(false);
  });

  it("inserts a 3 × 3 table with a header row, then offers the table's own actions", () => {
    show({ value: "" });
    const table = () => host.querySelector<HTMLButtonElement>('[aria-label="Tableau"]');
    act(() => table()?.click());
    const items = () => [...host.querySelectorAll('[role="menuitem"]')].map((e) => e.textContent);
    expect(items()).toEqual(["Insérer un tableau"]);
    act(() => host.querySelector<HTMLButtonElement>('[role="menuitem"]')?.click());
    expect(lastChange()).toBe("|  |  |  |\n| --- | --- | --- |\n|  |  |  |\n|  |  |  |");
    act(() => table()?.click());
    expect(items()).toEqual(["Colonne avant", "Colonne après", "Ligne avant", "Ligne après", "Supprimer colonne", "Supprimer ligne", "Supprimer tableau"]);
  });

  it("links from the prompt's answer, unlinks on an empty one, and does nothing on a cancel", () => {
    show({ value: "[site](https://exemple.fr)" });
    const prompt = vi.fn<(message?: string, answer?: string) => string | null>();
    Object.defineProperty(window, "prompt", { value: prompt, configurable: true });
    edit((e) => e.commands.setTextSelection(2));
    const link = () => act(() => host.querySelector<HTMLButtonElement>('[aria-label="Lien"]')?.click());
    prompt.mockReturnValueOnce(null);
    link();
    expect(prompt).toHaveBeenLastCalledWith("URL du lien:", "https://exemple.fr");
    expect(onChange).not.toHaveBeenCalled();
    prompt.mockReturnValueOnce("https://autre.fr");
    link();
    expect(lastChange()).toBe("[site](https://autre.fr)");
    prompt.mockReturnValueOnce("");
    link();
    expect(lastChange()).toBe("site");
  });
});
