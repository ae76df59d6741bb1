// The exports on their own: a transcript and a summary typed in, saved as
// the meeting detail's "Exporter" menus save them. The page the export
// checks drive until the meeting detail carries the menus.

import { useId, useState, type MouseEvent } from "react";

import {
  exportSummaryDocx,
  exportSummaryPdf,
  exportTexts as texts,
  exportTranscript,
  type ExportEntry,
  type ExportOutcome,
} from "../data/exports";
import { useNotification } from "../shell/NotificationProvider";

// "Intervenant : texte" a line; a line without a colon goes on with the
// previous reply.
function entriesOf(text: string): ExportEntry[] {
  const entries: ExportEntry[] = [];
  for (const line of text.split("\n")) {
    if (line.trim() === "") continue;
    const colon = line.indexOf(":");
    const last = entries.at(-1);
    if (colon > 0) entries.push({ speaker: line.slice(0, colon).trim(), text: line.slice(colon + 1).trim() });
    else if (last) last.text += ` ${line.trim()}`;
  }
  return entries;
}

export default function ExportPage() {
  const id = useId();
  const [name, setName] = useState("Point d'équipe 12/03");
  const [date, setDate] = useState("12/03/2026");
  const [running, setRunning] = useState(false);
  const notifications = useNotification();

  const run = async (work: () => Promise<ExportOutcome>) => {
    setRunning(true);
    try {
      const outcome = await work();
      if (outcome.kind === "saved") notifications.showSuccessPopup(outcome.message);
      else if (outcome.kind === "failed") notifications.showErrorPopup(outcome.message);
    } finally {
      setRunning(false);
    }
  };
  // The text of the clicked button's section.
  const textBy = (event: MouseEvent<HTMLButtonElement>) =>
    event.currentTarget.closest("section")?.querySelector("textarea")?.value ?? "";
  const transcriptExport = (format: "PDF" | "Word" | "Markdown") => (event: MouseEvent<HTMLButtonElement>) => {
    const entries = entriesOf(textBy(event));
    void run(() => exportTranscript(format, { entries, meetingName: name, meetingDate: date }));
  };
  const summaryExport = (write: typeof exportSummaryPdf) => (event: MouseEvent<HTMLButtonElement>) => {
    const summaryText = textBy(event);
    void run(() => write({ summaryText, meetingName: name, meetingDate: date }));
  };

  return (
    <main className="export-page">
      <h1>{texts.pageTitle}</h1>
      <p>
        <label htmlFor={`${id}-name`}>{texts.meetingNameLabel}</label>
        <input id={`${id}-name`} value={name} onChange={(event) => setName(event.target.value)} />
        <label htmlFor={`${id}-date`}>{texts.meetingDateLabel}</label>
        <input id={`${id}-date`} value={date} onChange={(event) => setDate(event.target.value)} />
      </p>
      <section aria-labelledby={`${id}-transcript`}>
        <h2 id={`${id}-transcript`}>{texts.transcriptSection}</h2>
        <label htmlFor={`${id}-transcript-text`}>{texts.transcriptLabel}</label>
        <textarea id={`${id}-transcript-text`} rows={6} />
        <button type="button" disabled={running} onClick={transcriptExport("PDF")}>{texts.exportPdf}</button>
        <button type="button" disabled={running} onClick={transcriptExport("Word")}>{texts.exportWord}</button>
        <button type="button" disabled={running} onClick={transcriptExport("Markdown")}>{texts.exportMarkdown}</button>
      </section>
      <section aria-labelledby={`${id}-summary`}>
        <h2 id={`${id}-summary`}>{texts.summarySection}</h2>
        <label htmlFor={`${id}-summary-text`}>{texts.summaryLabel}</label>
        <textarea id={`${id}-summary-text`} rows={6} />
        <button type="button" disabled={running} onClick={summaryExport(exportSummaryPdf)}>
          {texts.exportPdf}
        </button>
        <button type="button" disabled={running} onClick={summaryExport(exportSummaryDocx)}>
          {texts.exportWord}
        </button>
      </section>
    </main>
  );
}
