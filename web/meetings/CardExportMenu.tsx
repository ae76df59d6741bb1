// A card's "Exporter" menu: the summary as PDF or Word (in the template's
// layout) when it is completed, the transcript as PDF, Word or Markdown
// when it is. The meeting is read afresh for its texts.

import { useState } from "react";

import { meetingService, useDataStore, type Meeting } from "../data";
import { exportLayoutOf, exportSummaryDocx, exportSummaryPdf, exportTranscript, type ExportEntry, type ExportOutcome } from "../data/exports";
import { ConfirmationDialog } from "../ui/ConfirmationDialog";
import { parseTranscriptText } from "../ui/transcript";
import { ExportMenu, type ExportMenuItem } from "./ExportMenu";
import { exportTemplateOf, transcriptStatusOf } from "./meetingDetailRules";
import { exchangesTexts as T } from "./texts";

const shortDate = new Intl.DateTimeFormat("fr-FR", { day: "2-digit", month: "2-digit", year: "numeric" });

function entriesOf(meeting: Meeting): ExportEntry[] {
  const text = meeting.transcript_text;
  if (typeof text === "string" && text.trim() !== "") return parseTranscriptText(text).map(({ speaker, text: said, timestamp }) => ({ speaker, text: said, timestamp }));
  return (meeting.utterances ?? [])
    .filter((utterance) => typeof utterance.text === "string" && utterance.text.trim() !== "")
    .map((utterance) => ({ speaker: utterance.speaker, text: utterance.text }));
}

// The card's exports: the items of its menus, and the export confirmation
// each success plays.
export function useCardExports(meeting: Meeting, onError: (title: string, text: string) => void) {
  const [saved, setSaved] = useState(false);
  const summaryDone = meeting.summary_status === "completed";
  const transcriptDone = transcriptStatusOf(meeting) === "completed";

  const name = meeting.title || meeting.name || T.exportFallbackTitle;
  const date = meeting.created_at && !Number.isNaN(Date.parse(meeting.created_at)) ? shortDate.format(new Date(meeting.created_at)) : "";
  const settled = (outcome: ExportOutcome, failure: string) => {
    if (outcome.kind === "saved") setSaved(true);
    else if (outcome.kind === "failed") onError(T.error, failure);
  };

  const transcript = (format: "PDF" | "Word" | "Markdown") => async () => {
    let details: Meeting;
    try {
      details = await meetingService.getMeetingDetails(meeting.id);
    } catch {
      onError(T.error, T.transcriptExportFailed);
      return;
    }
    const entries = entriesOf(details);
    if (entries.length === 0) {
      onError(T.error, T.transcriptUnavailable);
      return;
    }
    settled(await exportTranscript(format, { entries, meetingName: name, meetingDate: date }), T.transcriptExportFailed);
  };

  const summary = (write: typeof exportSummaryPdf) => async () => {
    let text = meeting.summary_text;
    let templates = useDataStore.getState().templates;
    try {
      if (typeof text !== "string" || text.trim() === "") text = (await meetingService.getMeetingDetails(meeting.id)).summary_text;
      if (templates.length === 0) {
        await useDataStore.getState().fetchTemplates(true);
        templates = useDataStore.getState().templates;
      }
    } catch {
      onError(T.error, T.summaryExportFailed);
      return;
    }
    if (typeof text !== "string" || text.trim() === "") {
      onError(T.error, T.summaryEmpty);
      return;
    }
    const template = exportTemplateOf(meeting, templates);
    const layout = template ? exportLayoutOf(template.layout_config) : null;
    settled(await write({ summaryText: text, meetingName: name, meetingDate: date, logoUrl: template?.logo_url, layout }), T.summaryExportFailed);
  };

  const summaryPdf = summary(exportSummaryPdf);
  const summaryDocx = summary(exportSummaryDocx);
  const items: ExportMenuItem[] = [
    ...(summaryDone
      ? [
          { id: "summary-pdf", section: T.exportSummarySection, label: T.exportPdf, run: summaryPdf },
          { id: "summary-docx", section: T.exportSummarySection, label: T.exportWord, run: summaryDocx },
        ]
      : []),
    ...(transcriptDone
      ? [
          { id: "transcript-pdf", section: T.exportTranscriptSection, label: T.exportPdf, run: transcript("PDF") },
          { id: "transcript-docx", section: T.exportTranscriptSection, label: T.exportWord, run: transcript("Word") },
          { id: "transcript-md", section: T.exportTranscriptSection, label: T.exportMarkdown, run: transcript("Markdown") },
        ]
      : []),
  ];
  // The narrow window's two exports: the summary's when it is completed,
  // else the transcript's.
  const short: ExportMenuItem[] = summaryDone
    ? [
        { id: "short-pdf", label: T.narrowExportPdf, run: summaryPdf },
        { id: "short-docx", label: T.narrowExportWord, run: summaryDocx },
      ]
    : transcriptDone
      ? [
          { id: "short-pdf", label: T.narrowExportPdf, run: transcript("PDF") },
          { id: "short-docx", label: T.narrowExportWord, run: transcript("Word") },
        ]
      : [];
  const confirmation = <ConfirmationDialog open={saved} display="icon" sound="save" closeDelay={2_500} onClose={() => setSaved(false)} />;
  return { items, short, confirmation };
}

export function CardExportMenu({ meeting, onError }: { meeting: Meeting; onError: (title: string, text: string) => void }) {
  const { items, confirmation } = useCardExports(meeting, onError);
  if (items.length === 0) return null;
  // A press on the menu or on its confirmation does not open the meeting.
  return (
    <span className="card-export" data-popover="">
      <ExportMenu items={items} />
      {confirmation}
    </span>
  );
}
