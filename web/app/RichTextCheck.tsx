// A page outside the navigation that holds the summary editor and the ink
// canvas on their own, for the page tests to run them under the served
// policy. Nothing links to it.

import { useState } from "react";

import { DrawingCanvas } from "../ui/drawing/DrawingCanvas";
import { LazyRichTextEditor } from "../ui/LazyRichTextEditor";

const texts = {
  title: "Éditeur et dessin",
  markdown: "Markdown envoyé",
  board: "Zone de dessin",
};

// A summary as a model might write one, quoting a hostile transcript.
const SAMPLE = [
  "# Compte rendu",
  "",
  "| Sujet | Décision |",
  "| --- | --- |",
  "| Budget | Validé |",
  "",
  'Cité : <img src="/x.png" onerror="document.title=\'pris\'"> [voir](javascript:document.title=\'pris\') <span style="color: #b91c1c; position: fixed; top: 0">rouge</span>',
].join("\n");

export default function RichTextCheck() {
  const [markdown, setMarkdown] = useState(SAMPLE);
  const [changes, setChanges] = useState(0);
  const [board, setBoard] = useState<HTMLDivElement | null>(null);
  return (
    <main className="rich-text-check" style={{ padding: 16 }}>
      <h1>{texts.title}</h1>
      <LazyRichTextEditor
        value={markdown}
        minHeight={200}
        onChange={(next) => {
          setMarkdown(next);
          setChanges((count) => count + 1);
        }}
      />
      <h2>{texts.markdown}</h2>
      <pre className="rich-text-check-markdown" data-changes={changes}>
        {markdown}
      </pre>
      <div ref={setBoard} className="rich-text-check-board" style={{ position: "relative", width: 400, height: 200, border: "1px solid #d4d4d4" }}>
        <p>{texts.board}</p>
        <DrawingCanvas container={board} />
      </div>
    </main>
  );
}
