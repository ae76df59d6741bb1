// What the page's log may never carry: secrets in values and in URLs. A
// line is made of the values once they have been through here.

const SECRET_KEYS = new Set(["token", "access_token", "sse_token", "code", "password", "api_key", "secret", "clear_key", "authorization"]);

export const MASK = "***";
export const MAX_LINE_BYTES = 4096;

// Every query value of a URL-looking text, and bearer tokens, masked.
export function redactText(text: string): string {
  return text.replace(/([?&][^=&#\s"'<>]+=)[^&#\s"'<>]*/g, `$1${MASK}`).replace(/(Bearer\s+)[A-Za-z0-9._~+/=-]+/gi, `$1${MASK}`);
}

// A copy of the value with secret members replaced at any depth and texts
// redacted. Cycles become "[Circular]".
export function redactValue(value: unknown, seen: WeakSet<object> = new WeakSet()): unknown {
  if (typeof value === "string") return redactText(value);
  if (value === null || typeof value !== "object") return value;
  if (seen.has(value)) return "[Circular]";
  seen.add(value);
  if (Array.isArray(value)) return value.map((item) => redactValue(item, seen));
  if (value instanceof Error) {
    // A refused reply names its status (its message may be empty).
    const status = (value as { status?: unknown }).status;
    return `${value.name}${typeof status === "number" ? ` ${String(status)}` : ""}: ${redactText(value.message)}`;
  }
  const copy: Record<string, unknown> = {};
  for (const [key, member] of Object.entries(value)) {
    copy[key] = SECRET_KEYS.has(key.toLowerCase()) ? MASK : redactValue(member, seen);
  }
  return copy;
}

function render(value: unknown): string {
  const clean = redactValue(value);
  if (typeof clean === "string") return clean;
  try {
    const json = JSON.stringify(clean);
    return json === undefined ? String(clean) : json;
  } catch {
    return String(clean);
  }
}

// Cuts a line to at most MAX_LINE_BYTES bytes of UTF-8, on a character edge.
export function cutLine(line: string): string {
  const bytes = new TextEncoder().encode(line);
  if (bytes.length <= MAX_LINE_BYTES) return line;
  const marker = " …[coupé]";
  const room = MAX_LINE_BYTES - new TextEncoder().encode(marker).length;
  let end = room;
  while (end > 0 && ((bytes[end] ?? 0) & 0xc0) === 0x80) end -= 1;
  return new TextDecoder().decode(bytes.subarray(0, end)) + marker;
}

// The log line of these values: texts as they are, other values as JSON,
// everything redacted first.
export function logLine(values: readonly unknown[]): string {
  return cutLine(values.map(render).join(" "));
}
