// The page's one logger. Warnings and errors reach the program's daily log
// through log_write, redacted; debug and info write nothing.

import { invoke } from "../platform/bridge";
import { logLine } from "./redact";

type LogFunction = (...values: unknown[]) => void;

function send(level: "WARN" | "ERROR", values: readonly unknown[]): void {
  try {
    invoke("log_write", { level, message: logLine(values) }).catch(() => undefined);
  } catch {
    // Without the program's bridge there is no daily log.
  }
}

const nothing: LogFunction = () => undefined;

export const pageLogger: Record<"debug" | "info" | "warn" | "error", LogFunction> = {
  debug: nothing,
  info: nothing,
  warn: (...values) => send("WARN", values),
  error: (...values) => {
    console.error(...values);
    send("ERROR", values);
  },
};
