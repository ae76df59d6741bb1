import { expect, it, vi } from "vitest";

import { createReporter, normalise } from "../../shell/crashReporter";

function reporter(version?: () => string) {
  let now = 0;
  const post = vi.fn<(body: object) => Promise<unknown>>(() => Promise.reject(new Error("backend down")));
  const reports = createReporter({ post, now: () => now, version, location: () => ({ hash: "", userAgent: "ua" }) });
  return { reports, post, at: (ms: number) => (now = ms) };
}

it("the same error ten times within 5 s sends one report; again 31 s after the first sends a second", () => {
  const { reports, post, at } = reporter();
  for (let i = 0; i < 10; i++) {
    at(i * 500);
    reports.report("desktop_window_error", { message: "boom" });
  }
  at(31_000);
  reports.report("desktop_window_error", { message: "boom" });
  expect(post).toHaveBeenCalledTimes(2);
});

it("two different errors within 1 s send two reports; after 25 nothing more leaves", () => {
  const { reports, post } = reporter();
  reports.report("desktop_window_error", { message: "a" });
  reports.report("desktop_unhandled_rejection", { message: "a" });
  expect(post).toHaveBeenCalledTimes(2);
  for (let i = 0; i < 40; i++) reports.report("desktop_window_error", { message: `e${String(i)}` });
  expect(post).toHaveBeenCalledTimes(25);
});

it("the key is cut to 200 characters: messages differing only beyond it are one fault", () => {
  const { reports, post } = reporter();
  const long = "x".repeat(300);
  reports.report("desktop_window_error", { message: `${long}1` });
  reports.report("desktop_window_error", { message: `${long}2` });
  expect(post).toHaveBeenCalledTimes(1);
});

it("a report carries its members, 'unknown' before the version is read, and redacted texts", () => {
  const { reports, post } = reporter();
  const error = new Error("stream https://api.example.test/api/events/stream?sse_token=abc failed");
  reports.report("desktop_unhandled_rejection", normalise(error) as unknown as Record<string, unknown>);
  const body = post.mock.calls[0]?.[0] as { details: { message: string; stack: string; url: null; user_agent: string } };
  expect(body).toMatchObject({ event_type: "desktop_unhandled_rejection", severity: "critical", recording_client: "desktop", app_version: "unknown" });
  expect(body.details.message).toBe("stream https://api.example.test/api/events/stream?sse_token=*** failed");
  expect(body.details.stack).not.toContain("abc");
  expect([body.details.url, body.details.user_agent]).toEqual([null, "ua"]);
});

it.each([
  ["text", "plain", "plain"],
  ["an object", { a: 1 }, '{"a":1}'],
  [
    "a cycle",
    (() => {
      const o: Record<string, unknown> = {};
      o.self = o;
      return o;
    })(),
    "[object Object]",
  ],
])("%s thrown becomes its message", (_name, thrown, message) => {
  expect(normalise(thrown).message).toBe(message);
});
