export interface RichTextEditorProps {
  // Markdown in; onChange gets Markdown out after every edit.
  value: string;
  onChange?: (markdown: string) => void;
  onBlur?: () => void;
  placeholder?: string;
  readOnly?: boolean;
  minHeight?: number;
}
