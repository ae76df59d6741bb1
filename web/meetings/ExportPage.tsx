// The exports on their own: a transcript and a summary typed in, saved through
// the meeting detail's "Exporter" menus. The page the export
// checks drive until the meeting detail carries the menus.

import { useId, useMemo, useState } from "react";

import { exportTexts as texts, type ExportEntry } from "../data/exports";
import { useNotification } from "../shell/NotificationProvider";
import { SummaryExportButton } from "./SummaryExportButton";
import { TranscriptExportButton } from "./TranscriptExportButton";

// The meeting the page's exports stand for.
const PAGE_MEETING_ID = "exports";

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
  const [transcript, setTranscript] = useState("");
  const [summary, setSummary] = useState("");
  const entries = useMemo(() => entriesOf(transcript), [transcript]);
  const notifications = useNotification();
  const reports = {
    onSuccess: (message: string) => notifications.showSuccessPopup(message),
    onError: (message: string) => notifications.showErrorPopup(message),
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
        <textarea id={`${id}-transcript-text`} rows={6} value={transcript} onChange={(event) => setTranscript(event.target.value)} />
        <TranscriptExportButton entries={entries} meetingId={PAGE_MEETING_ID} meetingName={name} meetingDate={date} {...reports} />
      </section>
      <section aria-labelledby={`${id}-summary`}>
        <h2 id={`${id}-summary`}>{texts.summarySection}</h2>
        <label htmlFor={`${id}-summary-text`}>{texts.summaryLabel}</label>
        <textarea id={`${id}-summary-text`} rows={6} value={summary} onChange={(event) => setSummary(event.target.value)} />
        <SummaryExportButton summaryText={summary} meetingId={PAGE_MEETING_ID} meetingName={name} meetingDate={date} {...reports} />
      </section>
    </main>
  );
}
