// A back-office panel's read: the last reply, or the text its refusal
// writes (the panel says it rather than showing an empty list). It reads
// when the panel opens and again whenever `load` changes: the caller's
// useCallback over what the read asks for.

import { useCallback, useEffect, useState } from "react";

import { pageLogger } from "../../shell/pageLogger";
import { refusalText } from "../users/users";

export interface PanelRead<Reply> {
  reply: Reply | null;
  failure: string | null;
  read: () => Promise<void>;
}

export interface PanelReadFailure {
  // What the page's log says before the error.
  log: string;
  // The text shown when the refusal has none of its own.
  text: string;
  order?: "message-first" | "detail-first";
}

export function usePanelRead<Reply>(load: () => Promise<Reply>, { log, text, order }: PanelReadFailure): PanelRead<Reply> {
  const [reply, setReply] = useState<Reply | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const read = useCallback(async () => {
    try {
      setReply(await load());
      setFailure(null);
    } catch (error) {
      pageLogger.warn(log, error);
      setFailure(refusalText(error, text, order));
    }
  }, [load, log, text, order]);
  useEffect(() => {
    void Promise.resolve().then(read);
  }, [read]);
  return { reply, failure, read };
}
