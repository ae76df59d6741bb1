// The summary confirmation: plays each time a summary generation is seen
// finishing while the page that shows it is on screen (not for those that
// finished before).

import { useEffect, useRef, useState } from "react";

import { ConfirmationDialog } from "../ui/ConfirmationDialog";
import { useGenerationStore } from "./generationStore";

export const SUMMARY_CONFIRMATION_MS = 2_500;

export function SummaryConfirmation() {
  const confirmations = useGenerationStore((state) => state.confirmations);
  const seen = useRef(confirmations);
  const [shown, setShown] = useState(false);
  useEffect(() => {
    if (confirmations === seen.current) return;
    seen.current = confirmations;
    setShown(true);
  }, [confirmations]);
  return <ConfirmationDialog open={shown} display="icon" sound="save" closeDelay={SUMMARY_CONFIRMATION_MS} onClose={() => setShown(false)} />;
}
