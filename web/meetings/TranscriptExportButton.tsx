// The transcript's "Exporter" menu: the copy as Markdown for a chat or a
// notes application, and the PDF, Word and Markdown files saved where the
// user chooses. Shown only when the transcript has entries.

import { useEffect, useRef, useState } from "react";

import { exportTexts, exportTranscript, transcriptCopyMarkdown, type ExportEntry, type ExportOutcome } from "../data/exports";
import { SaveValidation } from "../ui/ConfirmationDialog";
import { uiSounds } from "../ui/soundDesign";
import { ExportMenu, type ExportMenuItem } from "./ExportMenu";
import { exportMenuTexts as T } from "./texts";

export interface TranscriptExportButtonProps {
  entries: readonly ExportEntry[];
  meetingId: string | null | undefined;
  meetingName: string;
  // The meeting's date as the page shows it (French short date).
  meetingDate: string;
  onSuccess?: (message: string) => void;
  onError?: (message: string) => void;
}

const COPIED_FOR_MS = 2000;

type Format = "PDF" | "Word" | "Markdown";
const FILE_ITEMS: [Format, string][] = [
  ["PDF", exportTexts.exportPdf],
  ["Word", exportTexts.exportWord],
  ["Markdown", exportTexts.exportMarkdown],
];

export function TranscriptExportButton({ entries, meetingId, meetingName, meetingDate, onSuccess, onError }: TranscriptExportButtonProps) {
  const [copied, setCopied] = useState(false);
  const [saved, setSaved] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  if (entries.length === 0) return null;

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(transcriptCopyMarkdown(entries, meetingName, meetingDate));
    } catch {
      onError?.(T.copyFailed);
      return;
    }
    uiSounds.click();
    setCopied(true);
    clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setCopied(false), COPIED_FOR_MS);
    onSuccess?.(T.transcriptCopied);
  };

  const report = (outcome: ExportOutcome) => {
    if (outcome.kind === "saved") {
      setSaved(true);
      onSuccess?.(outcome.message);
    } else if (outcome.kind === "failed") onError?.(outcome.message);
  };

  const exportAs = (format: Format) => async () => {
    if (entries.length === 0 || !meetingId) {
      onError?.(exportTexts.transcriptUnavailable);
      return;
    }
    report(await exportTranscript(format, { entries, meetingName, meetingDate }));
  };

  const items: ExportMenuItem[] = [
    { id: "copy", label: copied ? T.copied : T.copyMarkdown, hint: T.copyHint, staysOpen: true, run: copy },
    ...FILE_ITEMS.map(([format, label], index) => ({ id: format, label, separated: index === 0, run: exportAs(format) })),
  ];
  return (
    <>
      <ExportMenu items={items} />
      <SaveValidation open={saved} onClose={() => setSaved(false)} />
    </>
  );
}
