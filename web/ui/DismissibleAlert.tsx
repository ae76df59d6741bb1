// A problem shown above a screen until it is dismissed: its text, read out
// at once, and the "×" that puts it away. Nothing while there is none.

export interface DismissibleAlertProps {
  text: string | null;
  dismissLabel: string;
  onDismiss: () => void;
  // The screen's own classes for the banner and its button.
  className?: string;
  buttonClassName?: string;
}

export function DismissibleAlert({ text, dismissLabel, onDismiss, className, buttonClassName }: DismissibleAlertProps) {
  if (!text) return null;
  return (
    <div className={className} role="alert">
      <span>{text}</span>
      <button type="button" className={buttonClassName} aria-label={dismissLabel} onClick={onDismiss}>
        ×
      </button>
    </div>
  );
}
