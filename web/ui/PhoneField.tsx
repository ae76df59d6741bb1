// A telephone number with its country: the country button opens the list
// of countries, the number is formatted to the country's mask as it is
// typed.

import { useId, useRef, useState } from "react";

import { findPhoneCountry, formatPhoneNumber, phoneDigits, phonePlaceholder, PHONE_COUNTRIES, TRUNK_ZERO_CODES } from "./phone";
import { usePressOutside } from "./usePressOutside";

const TRUNK_ZERO_HINT = "Vous pouvez saisir avec ou sans le 0 au début (ex. 6 12 34 56 78).";
const COUNTRY_LABEL = "Indicatif du pays";

interface Props {
  id?: string;
  label: string;
  value: string;
  countryCode: string;
  onChange: (value: string, countryCode: string) => void;
  error?: string;
  // The leading-0 note's own wording, where a form words it otherwise.
  hint?: string;
}

export function PhoneField({ id, label, value, countryCode, onChange, error, hint = TRUNK_ZERO_HINT }: Props) {
  const ownId = useId();
  const inputId = id ?? `${ownId}-number`;
  const listId = `${ownId}-countries`;
  const hintId = `${ownId}-hint`;
  const errorId = `${ownId}-error`;
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const country = findPhoneCountry(countryCode);

  // A press anywhere outside closes the list.
  usePressOutside(open, box, setOpen, "mousedown");

  function choose(code: string) {
    setOpen(false);
    onChange(formatPhoneNumber(phoneDigits(value), code), code);
  }

  const described = [TRUNK_ZERO_CODES.has(countryCode) ? hintId : "", error ? errorId : ""].filter(Boolean).join(" ");
  return (
    <div className="phone-field" ref={box}>
      <label htmlFor={inputId}>{label}</label>
      <div className="phone-row">
        <button
          type="button"
          className="phone-country"
          aria-label={`${COUNTRY_LABEL} : ${country.country} ${country.code}`}
          aria-haspopup="listbox"
          aria-expanded={open}
          aria-controls={listId}
          onClick={() => setOpen((shown) => !shown)}
        >
          <span aria-hidden="true">{country.flag}</span> {country.code}
        </button>
        <input
          id={inputId}
          type="tel"
          inputMode="tel"
          value={value}
          placeholder={phonePlaceholder(countryCode)}
          aria-invalid={error ? true : undefined}
          aria-describedby={described || undefined}
          onChange={(event) => onChange(formatPhoneNumber(event.target.value, countryCode), countryCode)}
        />
      </div>
      {open ? (
        <ul id={listId} role="listbox" aria-label={COUNTRY_LABEL} className="phone-countries">
          {PHONE_COUNTRIES.map((row) => (
            <li
              key={row.code}
              role="option"
              tabIndex={0}
              aria-selected={row.code === countryCode}
              className={row.code === countryCode ? "current" : undefined}
              onClick={() => choose(row.code)}
              onKeyDown={(event) => {
                if (event.key === "Enter" || event.key === " ") {
                  event.preventDefault();
                  choose(row.code);
                }
              }}
            >
              <span aria-hidden="true">{row.flag}</span> {row.country} <span className="phone-code">{row.code}</span>
            </li>
          ))}
        </ul>
      ) : null}
      {TRUNK_ZERO_CODES.has(countryCode) ? (
        <p id={hintId} className="field-hint">
          {hint}
        </p>
      ) : null}
      {error ? (
        <p id={errorId} className="field-error" role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}
