// The page's one logger. Warnings and errors reach the program's daily log
// through log_write, redacted; debug and info write nothing.

import { invoke } from "../platform/bridge";
import { logLine } from "./redact";

function send(level: "WARN" | "ERROR", values: readonly unknown[]): void {
  try {
    invoke("log_write", { level, message: logLine(values) }).catch(() => undefined);
  } catch {
    // Without the program's bridge there is no daily log.
  }
}

export const pageLogger = {
  debug: (...values: unknown[]): void => void values,
  info: (...values: unknown[]): void => void values,
  warn: (...values: unknown[]): void => send("WARN", values),
  error: (...values: unknown[]): void => {
    console.error(...values);
    send("ERROR", values);
  },
};
