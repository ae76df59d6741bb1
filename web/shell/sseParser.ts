// The server-sent event stream's text, read as it arrives: bytes decoded as
// one UTF-8 stream (a character may be split across reads), line ends
// CRLF or LF, blocks split on a blank line. A block's "data:" lines,
// trimmed and joined, are its payload; other lines are ignored, and empty
// blocks and those that start with ":" (keep-alives) give nothing.

export interface SseParser {
  // The payloads of the blocks that this read completed.
  push(bytes: Uint8Array): string[];
}

function payloadOf(block: string): string | null {
  if (block === "" || block.startsWith(":")) return null;
  const data = block
    .split("\n")
    .filter((line) => line.startsWith("data:"))
    .map((line) => line.slice("data:".length).trim());
  return data.length > 0 ? data.join("") : null;
}

export function createSseParser(): SseParser {
  const decoder = new TextDecoder("utf-8");
  let buffer = "";
  // A CR that ended a read may be the first half of a CRLF.
  let heldCr = false;
  return {
    push(bytes) {
      let text = (heldCr ? "\r" : "") + decoder.decode(bytes, { stream: true });
      heldCr = text.endsWith("\r");
      if (heldCr) text = text.slice(0, -1);
      buffer += text.replace(/\r\n?/g, "\n");
      const payloads: string[] = [];
      let end = buffer.indexOf("\n\n");
      while (end !== -1) {
        const payload = payloadOf(buffer.slice(0, end));
        if (payload !== null) payloads.push(payload);
        buffer = buffer.slice(end + 2);
        end = buffer.indexOf("\n\n");
      }
      return payloads;
    },
  };
}
