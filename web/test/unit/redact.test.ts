import { expect, it } from "vitest";

import { logLine, MAX_LINE_BYTES } from "../../shell/redact";

it.each([
  ["a query value", ["[SSE] connexion https://api.vantrel.app/api/events/stream?sse_token=abc"], "[SSE] connexion https://api.vantrel.app/api/events/stream?sse_token=***"],
  ["every query value", ["GET /x?a=1&code=zz#frag"], "GET /x?a=***&code=***#frag"],
  ["a bearer token in text", ["Authorization: Bearer eyJhbGciOi.x.y"], "Authorization: Bearer ***"],
  [
    "secret members at any depth",
    ["[api]", { url: "/a?b=2", headers: { Authorization: "Bearer t", Accept: "json" }, body: [{ password: "p", name: "n" }] }],
    '[api] {"url":"/a?b=***","headers":{"Authorization":"***","Accept":"json"},"body":[{"password":"***","name":"n"}]}',
  ],
  [
    "each listed key",
    [{ token: 1, access_token: 2, sse_token: 3, code: 4, password: 5, api_key: 6, secret: 7, clear_key: 8, keep: 9 }],
    '{"token":"***","access_token":"***","sse_token":"***","code":"***","password":"***","api_key":"***","secret":"***","clear_key":"***","keep":9}',
  ],
  ["plain values", ["n", 3, true, null, undefined], "n 3 true null undefined"],
  ["an error", ["[x]", new Error("failed for ?token=abc")], "[x] Error: failed for ?token=***"],
])("masks %s", (_name, values, line) => {
  expect(logLine(values)).toBe(line);
});

it("survives a cycle", () => {
  const looped: Record<string, unknown> = { a: 1 };
  looped.self = looped;
  expect(logLine([looped])).toBe('{"a":1,"self":"[Circular]"}');
});

it("cuts a line to 4 KB of UTF-8 on a character edge", () => {
  const line = logLine(["é".repeat(5000)]);
  expect(new TextEncoder().encode(line).length).toBeLessThanOrEqual(MAX_LINE_BYTES);
  expect(line.endsWith(" …[coupé]")).toBe(true);
  expect(line).not.toContain("\uFFFD");
});
