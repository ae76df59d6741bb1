// The composer of both kinds of conversation: a text area cut at 1,000
// characters that grows to 128 px, Enter to send and Shift+Enter for a new
// line, the counter from 920 characters, the "+" that opens the share
// wizard and the send button. Its text lives here, so typing redraws the
// composer alone.

import { useState, type KeyboardEvent, type ReactNode, type RefObject } from "react";

import { MESSAGE_LIMIT } from "../data";
import { composerText } from "./shareInbox";
import { sharesTexts as T } from "./texts";

const COUNTER_FROM = 920;
const MAX_HEIGHT_PX = 128;

export interface ShareComposerProps {
  fieldRef: RefObject<HTMLTextAreaElement | null>;
  // Sending waits while the conversation loads.
  waiting: boolean;
  // Sends the text; its own failures are the caller's to show.
  onSend: (text: string) => Promise<void>;
  onShare: () => void;
  above?: ReactNode;
}

export function ShareComposer({ fieldRef, waiting, onSend, onShare, above }: ShareComposerProps) {
  const [text, setText] = useState("");
  const [sending, setSending] = useState(false);

  const send = async () => {
    if (text.trim() === "" || sending || waiting) return;
    setSending(true);
    try {
      await onSend(text);
    } finally {
      setSending(false);
      setText("");
      if (fieldRef.current) {
        fieldRef.current.style.height = "";
        fieldRef.current.focus();
      }
    }
  };

  // Grows to 128 px, then scrolls. Its height is set only when it must
  // change: each new height lays the whole conversation out again.
  const fit = (field: HTMLTextAreaElement, shorter: boolean) => {
    if (shorter) field.style.height = "";
    const wanted = Math.min(field.scrollHeight, MAX_HEIGHT_PX);
    if (shorter || wanted > field.clientHeight) field.style.height = `${String(wanted)}px`;
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && !event.shiftKey) {
      event.preventDefault();
      void send();
    }
  };

  return (
    <div className="shares-composer">
      {above}
      <button type="button" className="shares-plus" aria-label={T.shareSomething} title={T.shareSomething} onClick={onShare}>
        +
      </button>
      <textarea
        ref={fieldRef}
        aria-label={T.writePlaceholder}
        placeholder={T.writePlaceholder}
        value={text}
        rows={1}
        onChange={(event) => {
          const next = composerText(event.target.value, MESSAGE_LIMIT);
          fit(event.target, next.length < text.length);
          setText(next);
        }}
        onKeyDown={onKeyDown}
      />
      {text.length >= COUNTER_FROM ? (
        <span className={`shares-counter${text.length >= MESSAGE_LIMIT ? " shares-counter--full" : ""}`}>
          {text.length}/{MESSAGE_LIMIT}
        </span>
      ) : null}
      <button type="button" className="shares-send" disabled={text.trim() === "" || sending || waiting} onClick={() => void send()}>
        {T.send}
      </button>
    </div>
  );
}
