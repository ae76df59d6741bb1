// The meeting pages' texts, as the user reads them.

export const exportMenuTexts = {
  trigger: "Exporter",
  copyMarkdown: "Copier (Markdown)",
  copyHint: "Coller dans Slack, Notion, Teams…",
  copied: "Copié !",
  transcriptCopied: "Transcription copiée en Markdown",
  copyFailed: "Impossible de copier dans le presse-papier",
} as const;
