// The summary editor, fetched the first time one is shown: its engine is
// too heavy for the first route.

import { lazy, Suspense } from "react";

import type { RichTextEditorProps } from "./richText/types";
import { richTextTexts as T } from "./texts";

export const loadRichTextEditor = () => import("./richText/RichTextEditor");

const Editor = lazy(loadRichTextEditor);

export function LazyRichTextEditor(props: RichTextEditorProps) {
  return (
    <Suspense fallback={<div className="rich-text-loading" role="progressbar" aria-label={T.loading} style={{ minHeight: props.minHeight ?? 400 }} />}>
      <Editor {...props} />
    </Suspense>
  );
}

export type { RichTextEditorProps };
