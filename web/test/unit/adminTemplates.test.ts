import { describe, expect, it } from "vitest";

import { DEFAULT_TEMPLATE_LAYOUT, createDefaultLayout } from "../../data/templateLayout";
import { movedTab } from "../../admin/templates/InnerTabs";
import {
  LOGO_MAX_BYTES,
  assignmentName,
  boundedNumber,
  createdLabel,
  formOf,
  formReady,
  layoutOf,
  logoRefusal,
  logoSource,
  matchingAssignments,
  withLayoutField,
  withMargin,
  type TemplateAssignment,
} from "../../admin/templates/templatesAdmin";

describe("logo addresses", () => {
  it.each([
    ["https://api.vantrel.app/static/logo.png", "https://api.vantrel.app/static/logo.png"],
    ["https://vantrel.app/logo.png", "https://vantrel.app/logo.png"],
    // A logo on another site is not shown: that site would learn who looked.
    ["https://cdn.example.com/logo.png", null],
    ["http://intra/logo.png", null],
    ["https://vantrel.app.example.com/logo.png", null],
    ["/static/logos/a.png", "https://vantrel.app/static/logos/a.png"],
    ["static/logos/a.png", "https://vantrel.app/static/logos/a.png"],
  ])("%s -> %s", (stored, shown) => {
    expect(logoSource(stored, "https://vantrel.app")).toBe(shown);
  });

  it.each([[null], [undefined], [""]])("%j has no address", (stored) => {
    expect(logoSource(stored, "https://vantrel.app")).toBeNull();
  });
});

describe("the editor's readiness", () => {
  it.each([
    ["Comité", "Liste les votes.", true],
    ["", "Liste les votes.", false],
    ["   ", "Liste les votes.", false],
    ["Comité", "", false],
    ["Comité", " \n\t", false],
  ])("name %j, instructions %j -> %s", (name, content, ready) => {
    expect(formReady({ name, content })).toBe(ready);
  });
});

describe("the logo file checks", () => {
  it.each([
    ["image/png", 1_000, null],
    ["image/svg+xml", LOGO_MAX_BYTES, null],
    ["image/jpeg", LOGO_MAX_BYTES + 1, "tooLarge"],
    ["application/pdf", 10, "notImage"],
    ["", 10, "notImage"],
  ])("%j of %i bytes -> %s", (type, size, refusal) => {
    expect(logoRefusal({ type, size })).toBe(refusal);
  });
});

describe("the stored layout", () => {
  it.each([[null], [undefined], [{}]])("%j starts from the defaults", (stored) => {
    expect(layoutOf(stored)).toEqual(DEFAULT_TEMPLATE_LAYOUT);
  });

  it("a partial one is made whole", () => {
    const layout = layoutOf({ header: { logoPosition: "right" }, footer: {}, page: { margins: { top: 40 } }, style: {} });
    expect([layout.header.logoPosition, layout.page.margins.top, layout.page.margins.left, layout.generation.listDensity]).toEqual(["right", 40, 20, "balanced"]);
  });

  it("a new template's form is empty with the default layout", () => {
    expect(formOf(null)).toEqual({ name: "", description: "", content: "", preview: "", logo_url: "", layout_config: createDefaultLayout() });
  });
});

describe("layout changes", () => {
  it("one field changes and the other groups are kept as they were", () => {
    const layout = createDefaultLayout();
    const changed = withLayoutField(layout, "style", "fontFamily", "Georgia");
    expect(changed.style.fontFamily).toBe("Georgia");
    expect(layout.style.fontFamily).toBe("Helvetica");
    expect(changed.header).toBe(layout.header);
    expect({ ...changed.style, fontFamily: "Helvetica" }).toEqual(layout.style);
  });

  it("one margin changes, the other sides stay", () => {
    const layout = createDefaultLayout();
    expect(withMargin(layout, "left", 35).page.margins).toEqual({ top: 25, bottom: 25, left: 35, right: 20 });
    expect(layout.page.margins.left).toBe(20);
  });

  it.each([
    ["30", 30],
    ["10", 10],
    ["50", 50],
    ["5", null],
    ["80", null],
    ["", null],
    ["abc", null],
    ["12.5", 12.5],
  ])("%j typed in a 10–50 field -> %s", (text, value) => {
    expect(boundedNumber(text, 10, 50)).toBe(value);
  });
});

describe("dates and tabs", () => {
  const iso = (date: Date) => date.toISOString().slice(0, 10);
  it.each([
    ["2026-03-02T10:00:00Z", "2026-03-02"],
    [null, "-"],
    ["", "-"],
    ["pas une date", "-"],
  ])("created %j -> %s", (value, shown) => {
    expect(createdLabel(value, iso)).toBe(shown);
  });

  it.each([
    ["ArrowRight", 0, 1],
    ["ArrowRight", 5, 0],
    ["ArrowLeft", 0, 5],
    ["ArrowDown", 2, 3],
    ["Home", 4, 0],
    ["End", 1, 5],
    ["Enter", 1, null],
  ])("%s from tab %i of 6 -> %s", (key, index, next) => {
    expect(movedTab(key, index, 6)).toBe(next);
  });
});

describe("assignments", () => {
  const users: TemplateAssignment[] = [
    { user_id: 1, email: "marie@example.fr", first_name: "Marie", last_name: "Curie", is_active: true, has_template: true },
    { user_id: 2, email: "paul@example.fr", first_name: "Paul", last_name: null, is_active: false, has_template: false },
  ];

  it.each([
    ["", [1, 2]],
    ["CURIE", [1]],
    ["paul@", [2]],
    ["marie", [1]],
    ["zoé", []],
  ])("search %j -> %j", (search, ids) => {
    expect(matchingAssignments(users, search).map((user) => user.user_id)).toEqual(ids);
  });

  it("a user with both names is shown by them, else by the e-mail", () => {
    expect(users.map(assignmentName)).toEqual(["Marie Curie", "paul@example.fr"]);
  });
});
