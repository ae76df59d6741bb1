// The editor's toolbar: history, text style, marks, colour, lists, link,
// table and clearing. Active formats show pressed.

import type { Editor } from "@tiptap/core";
import { useEditorState } from "@tiptap/react";
import { useState, type ReactNode } from "react";

import { LinkIcon } from "../icons";
import { richTextTexts as T } from "../texts";
import { HEADING_LEVELS, type HeadingLevel } from "./extensions";

type Style = "normal" | `${HeadingLevel}`;

function ToolButton(props: { label: string; pressed?: boolean; disabled?: boolean; onPress: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      className="rich-text-button"
      aria-label={props.label}
      title={props.label}
      aria-pressed={props.pressed}
      disabled={props.disabled}
      // The editor keeps its selection while the toolbar is used.
      onMouseDown={(event) => event.preventDefault()}
      onClick={props.onPress}
    >
      <span aria-hidden="true">{props.children}</span>
    </button>
  );
}

function TableMenu({ editor, inTable }: { editor: Editor; inTable: boolean }) {
  const [open, setOpen] = useState(false);
  const chain = () => editor.chain().focus();
  const items: [string, () => void][] = inTable
    ? [
        [T.columnBefore, () => chain().addColumnBefore().run()],
        [T.columnAfter, () => chain().addColumnAfter().run()],
        [T.rowBefore, () => chain().addRowBefore().run()],
        [T.rowAfter, () => chain().addRowAfter().run()],
        [T.deleteColumn, () => chain().deleteColumn().run()],
        [T.deleteRow, () => chain().deleteRow().run()],
        [T.deleteTable, () => chain().deleteTable().run()],
      ]
    : [[T.insertTable, () => chain().insertTable({ rows: 3, cols: 3, withHeaderRow: true }).run()]];
  return (
    <div className="rich-text-menu-anchor" onKeyDown={(event) => event.key === "Escape" && setOpen(false)}>
      <button
        type="button"
        className="rich-text-button"
        aria-label={T.table}
        title={T.table}
        aria-haspopup="menu"
        aria-expanded={open}
        onMouseDown={(event) => event.preventDefault()}
        onClick={() => setOpen(!open)}
      >
        <span aria-hidden="true">▦</span>
      </button>
      {open && (
        <div className="kit-dropdown rich-text-menu" role="menu" aria-label={T.table}>
          {items.map(([label, run]) => (
            <button
              key={label}
              type="button"
              role="menuitem"
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => {
                run();
                setOpen(false);
              }}
            >
              {label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

// An empty answer unlinks the whole link, a cancel does nothing.
function editLink(editor: Editor) {
  const current = (editor.getAttributes("link") as { href?: string }).href ?? "";
  const answer = window.prompt(T.linkPrompt, current);
  if (answer === null) return;
  const chain = editor.chain().focus().extendMarkRange("link");
  if (answer === "") chain.unsetLink().run();
  else chain.setLink({ href: answer }).run();
}

export function Toolbar({ editor }: { editor: Editor }) {
  const state = useEditorState({
    editor,
    selector: ({ editor: e }) => ({
      canUndo: e.can().undo(),
      canRedo: e.can().redo(),
      style: (HEADING_LEVELS.find((level) => e.isActive("heading", { level }))?.toString() ?? "normal") as Style,
      bold: e.isActive("bold"),
      italic: e.isActive("italic"),
      underline: e.isActive("underline"),
      highlight: e.isActive("highlight"),
      bulletList: e.isActive("bulletList"),
      orderedList: e.isActive("orderedList"),
      link: e.isActive("link"),
      inTable: e.isActive("table"),
      colour: (e.getAttributes("textStyle") as { color?: string }).color ?? "#000000",
    }),
  });
  const chain = () => editor.chain().focus();
  const setStyle = (style: Style) => {
    if (style === "normal") chain().setParagraph().run();
    else
      chain()
        .setHeading({ level: Number(style) as HeadingLevel })
        .run();
  };
  return (
    <div className="rich-text-toolbar" role="toolbar" aria-label={T.toolbar}>
      <ToolButton label={T.undo} disabled={!state.canUndo} onPress={() => chain().undo().run()}>
        ↶
      </ToolButton>
      <ToolButton label={T.redo} disabled={!state.canRedo} onPress={() => chain().redo().run()}>
        ↷
      </ToolButton>
      <select className="rich-text-style" aria-label={T.textStyle} title={T.textStyle} value={state.style} onChange={(event) => setStyle(event.target.value as Style)}>
        <option value="normal">{T.styles.normal}</option>
        {HEADING_LEVELS.map((level) => (
          <option key={level} value={String(level)}>
            {T.styles[level]}
          </option>
        ))}
      </select>
      <ToolButton label={T.bold} pressed={state.bold} onPress={() => chain().toggleBold().run()}>
        <b>B</b>
      </ToolButton>
      <ToolButton label={T.italic} pressed={state.italic} onPress={() => chain().toggleItalic().run()}>
        <i>I</i>
      </ToolButton>
      <ToolButton label={T.underline} pressed={state.underline} onPress={() => chain().toggleUnderline().run()}>
        <u>U</u>
      </ToolButton>
      <ToolButton label={T.highlight} pressed={state.highlight} onPress={() => chain().toggleHighlight().run()}>
        <mark>H</mark>
      </ToolButton>
      <input
        type="color"
        className="rich-text-colour"
        aria-label={T.textColour}
        title={T.textColour}
        value={/^#[0-9a-f]{6}$/i.test(state.colour) ? state.colour : "#000000"}
        onChange={(event) => chain().setColor(event.target.value).run()}
      />
      <ToolButton label={T.bulletList} pressed={state.bulletList} onPress={() => chain().toggleBulletList().run()}>
        •
      </ToolButton>
      <ToolButton label={T.orderedList} pressed={state.orderedList} onPress={() => chain().toggleOrderedList().run()}>
        <svg width="16" height="16" viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" strokeLinejoin="round">
          <path d="M6.5 3.5h8M6.5 8h8M6.5 12.5h8M2 2.5l1-0.5v3.5M1.5 10.2c.4-.6 1.9-.6 1.9.3 0 .7-1.9 1.6-1.9 2.5h2" />
        </svg>
      </ToolButton>
      <ToolButton label={T.link} pressed={state.link} onPress={() => editLink(editor)}>
        <LinkIcon size={16} />
      </ToolButton>
      <TableMenu editor={editor} inTable={state.inTable} />
      <ToolButton label={T.clearFormatting} onPress={() => chain().unsetAllMarks().run()}>
        ⌫
      </ToolButton>
    </div>
  );
}
