// An effect's read: its reply or its failure is handed on only while the
// effect stands (what it reads has not changed since, the screen is still
// there); a failure is logged either way. Returns the effect's cleanup.

import { pageLogger } from "./pageLogger";
import { readWhileCurrent } from "../ui/readWhileCurrent";

export function readUnlessGone<Reply>(read: Promise<Reply>, log: string, onReply: (reply: Reply) => void, onFailure: () => void): () => void {
  const logged = read.catch((error: unknown) => {
    pageLogger.warn(log, error);
    throw error;
  });
  return readWhileCurrent(logged, onReply, onFailure);
}
