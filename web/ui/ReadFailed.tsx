// In place of a list whose read failed with nothing held: what failed, and
// "Réessayer", which reads it again. A list that could not be read is not
// shown as an empty one.

import { TextButton } from "./TextButton";
import { readFailedTexts as texts } from "./texts";

interface Props {
  text: string;
  onRetry: () => void;
  // The list's own classes for its empty state and its buttons.
  className?: string;
  buttonClassName?: string;
}

export function ReadFailed({ text, onRetry, className, buttonClassName }: Props) {
  return (
    <div className={className} role="alert">
      <p>{text}</p>
      <TextButton className={buttonClassName} onClick={onRetry} label={texts.retry} />
    </div>
  );
}
