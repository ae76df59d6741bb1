// The summary editor: a formatted view of a Markdown text with a toolbar.
// Markdown goes in and comes out; the HTML between is the editor's own.

import { EditorContent, useEditor } from "@tiptap/react";
import { useEffect, useRef } from "react";

import { richTextTexts as T } from "../texts";
import { editorExtensions } from "./extensions";
import { htmlToMarkdown, markdownToHtml, sameText } from "./markdown";
import { Toolbar } from "./Toolbar";
import type { RichTextEditorProps } from "./types";
import "./richText.css";

export default function RichTextEditor({ value, onChange, onBlur, placeholder = T.placeholder, readOnly = false, minHeight = 400 }: RichTextEditorProps) {
  const callbacks = useRef({ onChange, onBlur });
  useEffect(() => {
    callbacks.current = { onChange, onBlur };
  }, [onChange, onBlur]);
  // The editor's document as Markdown, as last written or read.
  const ownMarkdown = useRef<string | null>(null);
  const editedByUser = useRef(false);

  const editor = useEditor({
    extensions: editorExtensions(placeholder),
    content: markdownToHtml(value),
    editable: !readOnly,
    immediatelyRender: true,
    shouldRerenderOnTransaction: false,
    editorProps: { attributes: { "aria-label": placeholder, "aria-multiline": "true", role: "textbox" } },
    onUpdate: ({ editor: updated }) => {
      const markdown = htmlToMarkdown(updated.getHTML());
      // A step that leaves the Markdown as it was (an empty line the
      // editor keeps after a table, say) is no change of the text.
      if (markdown === ownMarkdown.current) return;
      ownMarkdown.current = markdown;
      editedByUser.current = true;
      callbacks.current.onChange?.(markdown);
    },
    onBlur: () => callbacks.current.onBlur?.(),
  });

  // A strictly-mounted page may run these for an editor already destroyed
  // (its schema is gone then): nothing to do for that one.
  useEffect(() => {
    if (editor.isDestroyed) return;
    editor.setEditable(!readOnly, false);
  }, [editor, readOnly]);

  // A value from outside replaces the content only when it is another text,
  // white space aside, and not the echo of the user's own edit.
  useEffect(() => {
    if (editor.isDestroyed) return;
    ownMarkdown.current ??= htmlToMarkdown(editor.getHTML());
    if (!editedByUser.current && !sameText(value, ownMarkdown.current)) {
      const { from, to } = editor.state.selection;
      editor.commands.setContent(markdownToHtml(value), { emitUpdate: false });
      ownMarkdown.current = htmlToMarkdown(editor.getHTML());
      const size = editor.state.doc.content.size;
      editor.commands.setTextSelection({ from: Math.min(from, size), to: Math.min(to, size) });
    }
    editedByUser.current = false;
  }, [editor, value]);

  return (
    <div className="rich-text">
      {!readOnly && <Toolbar editor={editor} />}
      <EditorContent editor={editor} className="rich-text-content" style={{ minHeight }} />
    </div>
  );
}
