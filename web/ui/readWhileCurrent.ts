// One read for an effect: its reply, or its failure, reaches the page only
// while the effect that started it is still the current one. Returns the
// effect's clean-up.

export function readWhileCurrent<R>(read: Promise<R>, onReply: (reply: R) => void, onFailure: (error: unknown) => void): () => void {
  let current = true;
  read
    .then((reply) => {
      if (current) onReply(reply);
    })
    .catch((error: unknown) => {
      if (current) onFailure(error);
    });
  return () => {
    current = false;
  };
}
