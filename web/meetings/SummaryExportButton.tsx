// The summary's "Exporter" menu: PDF or Word, in the meeting template's
// layout when it has one, else in the plain style. Shown only when there is
// a summary.

import { useState } from "react";

import { exportSummaryDocx, exportSummaryPdf, exportTexts, type ExportOutcome, type TemplateLayout } from "../data/exports";
import { SaveValidation } from "../ui/ConfirmationDialog";
import { ExportMenu, type ExportMenuItem } from "./ExportMenu";

export interface SummaryExportButtonProps {
  summaryText: string;
  meetingId: string | null | undefined;
  meetingName: string;
  meetingDate?: string;
  logoUrl?: string;
  // The meeting template's layout; none gives the plain style.
  layout?: TemplateLayout | null;
  // Taken for the meeting detail's sake; the documents do not print them.
  participants?: readonly string[];
  duration?: string;
  onSuccess?: (message: string) => void;
  onError?: (message: string) => void;
}

export function SummaryExportButton(props: SummaryExportButtonProps) {
  const [saved, setSaved] = useState(false);
  if (props.summaryText.trim() === "") return null;

  const exportWith = (write: typeof exportSummaryPdf) => async () => {
    const { summaryText, meetingName, meetingDate, logoUrl, layout } = props;
    const outcome: ExportOutcome = await write({ summaryText, meetingName, meetingDate, logoUrl, layout });
    if (outcome.kind === "saved") {
      setSaved(true);
      props.onSuccess?.(outcome.message);
    } else if (outcome.kind === "failed") props.onError?.(outcome.message);
  };

  const items: ExportMenuItem[] = [
    { id: "pdf", label: exportTexts.exportPdf, run: exportWith(exportSummaryPdf) },
    { id: "docx", label: exportTexts.exportWord, run: exportWith(exportSummaryDocx) },
  ];
  return (
    <>
      <ExportMenu items={items} />
      <SaveValidation open={saved} onClose={() => setSaved(false)} />
    </>
  );
}
