// A button that only says what it does: a plain click, never a form's submit.

interface TextButtonProps {
  label: string;
  onClick: () => void;
  className?: string;
  disabled?: boolean;
}

export function TextButton({ label, onClick, className, disabled }: TextButtonProps) {
  return (
    <button type="button" className={className} onClick={onClick} disabled={disabled}>
      {label}
    </button>
  );
}
