// A problem a form or a list has now, read out at once: a paragraph with
// the "alert" role while there is one, nothing otherwise.

export interface AlertTextProps {
  // The problem; empty, null or false while there is none.
  text: string | null | undefined | false;
  className?: string;
  id?: string;
}

export function AlertText({ text, className, id }: AlertTextProps) {
  if (!text) return null;
  return (
    <p id={id} className={className} role="alert">
      {text}
    </p>
  );
}
