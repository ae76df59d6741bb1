import { expect, it } from "vitest";

import { findPhoneCountry, formatPhoneNumber, isPhoneComplete, PHONE_COUNTRIES, phoneDigits, phonePlaceholder } from "../../ui/phone";

it.each([
  ["+33", "06 12 34 56 78", "6 12 34 56 78", true],
  ["+33", "612345678", "6 12 34 56 78", true],
  ["+33", "0612", "6 12", false],
  ["+33", "06 12 34 56 78 99", "6 12 34 56 78", true],
  ["+33", "0", "", false],
  ["+33", "abc", "", false],
  ["+1", "5551234", "555-123-4", false],
  ["+1", "555123", "555-123", false],
  ["+1", "05551234567", "055-512-3456", true],
  ["+44", "07700900123", "0770 090012", true],
  ["+212", "0612345678", "612-345678", true],
  ["+216", "20 123 456", "20 123 456", true],
  ["+49", "1511234567", "151 1234567", false],
])("%s %j formats to %j (complete: %s)", (code, typed, formatted, complete) => {
  expect(formatPhoneNumber(typed, code)).toBe(formatted);
  expect(isPhoneComplete(formatted, code)).toBe(complete);
});

it("a code outside the table leaves the value as typed, and counts the first row's digits", () => {
  expect(formatPhoneNumber("06-12 x", "+999")).toBe("06-12 x");
  expect(findPhoneCountry("+999")).toBe(PHONE_COUNTRIES[0]);
  expect(isPhoneComplete("123456789", "+999")).toBe(true);
  expect(isPhoneComplete("12345678", "+999")).toBe(false);
});

it("the table, its digits and placeholders", () => {
  expect(PHONE_COUNTRIES.map((row) => row.code)).toEqual(["+33", "+32", "+41", "+352", "+1", "+44", "+49", "+34", "+39", "+351", "+212", "+216", "+213"]);
  for (const row of PHONE_COUNTRIES) expect(row.mask.split("").filter((c) => c === "X")).toHaveLength(row.digits);
  expect(phonePlaceholder("+1")).toBe("000-000-0000");
  expect(phoneDigits("+33 (0)6-12")).toBe("330612");
});
