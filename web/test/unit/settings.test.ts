import { readFileSync } from "node:fs";
import { join } from "node:path";

import { expect, it } from "vitest";

import { settings } from "../../shell/settings";

const src = join(import.meta.dirname, "../../../src");
const constant = (file: string, name: string): string => {
  const text = readFileSync(join(src, file), "utf8");
  const found = new RegExp(`${name}\\s*=\\s*"([^"]+)"`).exec(text);
  if (!found?.[1]) throw new Error(`${name} not in ${file}`);
  return found[1];
};

it("names the origins the program's build names", () => {
  expect(settings.backendBaseUrl).toBe(constant("backend/backend_settings.h", "kBuiltInBackendOrigin"));
  expect(readFileSync(join(src, "config/web_origins.h"), "utf8")).toContain("kBackendApiOrigin = backend::kBuiltInBackendOrigin");
  expect(settings.connectBaseUrl).toBe(constant("config/web_origins.h", "kConnectOrigin"));
  expect(settings.publicWebOrigin).toBe(constant("config/web_origins.h", "kMakerWebOrigin"));
  expect([settings.backendBaseUrl, settings.connectBaseUrl, settings.publicWebOrigin]).toEqual(["https://api.vantrel.app", "https://connect.vantrel.app", "https://vantrel.app"]);
});
