// Telephone numbers typed in the page's forms: the countries offered, the
// national number formatted to its country's mask, and whether it has all
// its digits.

export interface PhoneCountry {
  code: string;
  country: string;
  flag: string;
  // "X" is a digit; any other character is copied between them.
  mask: string;
  digits: number;
}

// Each country's number has as many digits as its mask has "X".
const withDigits = (country: Omit<PhoneCountry, "digits">): PhoneCountry => ({ ...country, digits: country.mask.split("X").length - 1 });

export const PHONE_COUNTRIES: readonly PhoneCountry[] = [
  { code: "+33", country: "France", flag: "🇫🇷", mask: "X XX XX XX XX" },
  { code: "+32", country: "Belgique", flag: "🇧🇪", mask: "XXX XX XX XX" },
  { code: "+41", country: "Suisse", flag: "🇨🇭", mask: "XX XXX XX XX" },
  { code: "+352", country: "Luxembourg", flag: "🇱🇺", mask: "XXX XXX XXX" },
  { code: "+1", country: "USA / Canada", flag: "🇺🇸", mask: "XXX-XXX-XXXX" },
  { code: "+44", country: "Royaume-Uni", flag: "🇬🇧", mask: "XXXX XXXXXX" },
  { code: "+49", country: "Allemagne", flag: "🇩🇪", mask: "XXX XXXXXXXX" },
  { code: "+34", country: "Espagne", flag: "🇪🇸", mask: "XXX XX XX XX" },
  { code: "+39", country: "Italie", flag: "🇮🇹", mask: "XXX XXX XXXX" },
  { code: "+351", country: "Portugal", flag: "🇵🇹", mask: "XXX XXX XXX" },
  { code: "+212", country: "Maroc", flag: "🇲🇦", mask: "XXX-XXXXXX" },
  { code: "+216", country: "Tunisie", flag: "🇹🇳", mask: "XX XXX XXX" },
  { code: "+213", country: "Algérie", flag: "🇩🇿", mask: "XXX XX XX XX" },
].map(withDigits);

export const DEFAULT_PHONE_CODE = "+33";

// The countries whose national numbers are written with a leading trunk 0.
export const TRUNK_ZERO_CODES: ReadonlySet<string> = new Set(["+33", "+32", "+41", "+352", "+212", "+216", "+213"]);

const FIRST_COUNTRY = PHONE_COUNTRIES[0] as PhoneCountry;

export function findPhoneCountry(code: string): PhoneCountry {
  return PHONE_COUNTRIES.find((country) => country.code === code) ?? FIRST_COUNTRY;
}

export function phoneDigits(value: string): string {
  return value.replace(/\D/g, "");
}

export function formatPhoneNumber(value: string, code: string): string {
  const country = PHONE_COUNTRIES.find((row) => row.code === code);
  if (!country) return value;
  let digits = phoneDigits(value);
  if (TRUNK_ZERO_CODES.has(code) && digits.startsWith("0")) digits = digits.slice(1);
  digits = digits.slice(0, country.digits);
  let formatted = "";
  let used = 0;
  for (const character of country.mask) {
    if (used === digits.length) break;
    if (character === "X") formatted += digits[used++] ?? "";
    else formatted += character;
  }
  return formatted;
}

export function isPhoneComplete(value: string, code: string): boolean {
  return phoneDigits(value).length >= findPhoneCountry(code).digits;
}

// The input's placeholder: the mask with each digit shown as "0".
export const phonePlaceholder = (code: string): string => findPhoneCountry(code).mask.replaceAll("X", "0");
