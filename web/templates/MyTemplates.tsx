// The made-to-measure template page: what such a template brings, and the
// form that asks the maker for one.

import { useState, type SyntheticEvent } from "react";

import { sendContactRequest, type ContactRequest } from "../data/contactRequest";
import { DEFAULT_PHONE_CODE } from "../ui/phone";
import { PhoneField } from "../ui/PhoneField";
import { checkRequest, EMPTY_FORM, requestOf, sendFailureText, type FieldErrors, type RequestForm } from "./templateRequest";
import { MAKER_CONTACT_EMAIL, TEMPLATE_REQUEST_CATEGORIES, templatesTexts as texts } from "./texts";
import "./templates.css";

type Sending = "idle" | "sending" | "success" | "error";

interface Props {
  send?: (request: ContactRequest) => Promise<unknown>;
}

const firstWord = (label: string) => label.split(" ")[0] ?? label;

export function MyTemplates({ send = (request) => sendContactRequest(request) }: Props) {
  const [form, setForm] = useState<RequestForm>(EMPTY_FORM);
  const [fieldErrors, setFieldErrors] = useState<FieldErrors>({});
  const [generalError, setGeneralError] = useState("");
  const [state, setState] = useState<Sending>("idle");
  const [failure, setFailure] = useState("");

  const set = (change: Partial<RequestForm>) => setForm((current) => ({ ...current, ...change }));

  function toggle(id: string) {
    set({ selectedCategories: form.selectedCategories.includes(id) ? form.selectedCategories.filter((known) => known !== id) : [...form.selectedCategories, id] });
  }

  async function submit(event: SyntheticEvent) {
    event.preventDefault();
    const checked = checkRequest(form);
    setFieldErrors(checked.fieldErrors);
    setGeneralError(checked.generalError);
    if (!checked.ready) return;
    setState("sending");
    try {
      await send(requestOf(form));
      setState("success");
      setFieldErrors({});
      setForm({ ...EMPTY_FORM, phoneCountryCode: DEFAULT_PHONE_CODE });
    } catch (error) {
      setFailure(sendFailureText(error));
      setState("error");
    }
  }

  const sending = state === "sending";
  return (
    <main className="templates-page">
      <header className="templates-header">
        <img className="logo-light" src="/img/logo_vantrel.png" alt={texts.logoAlt} height={48} />
        <img className="logo-dark" src="/img/logo_vantrelDarkmode.png" alt={texts.logoAlt} height={48} />
        <h1>{texts.title}</h1>
        <p>{texts.intro}</p>
      </header>

      <section aria-labelledby="templates-why">
        <h2 id="templates-why">{texts.whyTitle}</h2>
        <ul className="templates-benefits">
          {texts.benefits.map(([title, body]) => (
            <li key={title}>
              <h3>{title}</h3>
              <p>{body}</p>
            </li>
          ))}
        </ul>
      </section>

      <section aria-labelledby="templates-included">
        <h2 id="templates-included">{texts.includedTitle}</h2>
        <ul className="templates-included">
          {texts.included.map((item) => (
            <li key={item}>
              <span aria-hidden="true">✓</span> {item}
            </li>
          ))}
        </ul>
      </section>

      <section className="templates-panel" aria-labelledby="templates-form">
        <h2 id="templates-form">{texts.formTitle}</h2>
        <p>{texts.formIntro}</p>
        {state === "success" ? (
          <div role="status">
            <p className="templates-sent">{texts.sentTitle}</p>
            <p>{texts.sentBody}</p>
            <button type="button" className="kit-link-button" onClick={() => setState("idle")}>
              {texts.sendAnother}
            </button>
          </div>
        ) : state === "error" ? (
          <div role="alert">
            <p className="templates-failed">{texts.errorTitle}</p>
            <p>{failure || texts.errorFallback}</p>
            <button type="button" className="kit-link-button" onClick={() => setState("idle")}>
              {texts.retry}
            </button>
          </div>
        ) : (
          <form noValidate onSubmit={(event) => void submit(event)}>
            <fieldset className="templates-categories">
              <legend>{texts.interests}</legend>
              {TEMPLATE_REQUEST_CATEGORIES.map(([id, label]) => (
                <button key={id} type="button" className="chip chip-category" aria-pressed={form.selectedCategories.includes(id)} aria-label={label} onClick={() => toggle(id)}>
                  <span className="wide">{label}</span>
                  <span className="narrow" aria-hidden="true">
                    {firstWord(label)}
                  </span>
                </button>
              ))}
            </fieldset>
            <div className="templates-fields">
              <label>
                {texts.name}
                <input type="text" value={form.name} placeholder={texts.namePlaceholder} autoComplete="name" onChange={(event) => set({ name: event.target.value })} />
              </label>
              <label>
                {texts.email}
                <input
                  type="email"
                  value={form.email}
                  placeholder={texts.emailPlaceholder}
                  autoComplete="email"
                  aria-invalid={fieldErrors.email ? true : undefined}
                  aria-describedby={fieldErrors.email ? "templates-email-error" : undefined}
                  onChange={(event) => {
                    set({ email: event.target.value });
                    setFieldErrors((errors) => ({ ...errors, email: undefined }));
                  }}
                />
              </label>
              {fieldErrors.email ? (
                <p id="templates-email-error" className="field-error" role="alert">
                  {fieldErrors.email}
                </p>
              ) : null}
              <label>
                {texts.company}
                <input type="text" value={form.company} placeholder={texts.companyPlaceholder} autoComplete="organization" onChange={(event) => set({ company: event.target.value })} />
              </label>
              <PhoneField
                label={texts.phone}
                value={form.phone}
                countryCode={form.phoneCountryCode}
                {...(fieldErrors.phone ? { error: fieldErrors.phone } : {})}
                onChange={(phone, phoneCountryCode) => {
                  set({ phone, phoneCountryCode });
                  setFieldErrors((errors) => ({ ...errors, phone: undefined }));
                }}
              />
              <label>
                {texts.message}
                <textarea rows={4} value={form.message} placeholder={texts.messagePlaceholder} onChange={(event) => set({ message: event.target.value })} />
              </label>
            </div>
            {generalError ? (
              <p className="field-error" role="alert">
                {generalError}
              </p>
            ) : null}
            <button type="submit" className="templates-submit" disabled={sending} aria-label={sending ? texts.sending : texts.submit}>
              <span className="wide">{sending ? texts.sending : texts.submit}</span>
              <span className="narrow" aria-hidden="true">
                {sending ? texts.sendingShort : texts.submitShort}
              </span>
            </button>
          </form>
        )}
      </section>

      <footer className="templates-footer">
        <a href={`mailto:${MAKER_CONTACT_EMAIL}`}>{MAKER_CONTACT_EMAIL}</a>
        <p>{texts.footer}</p>
      </footer>
    </main>
  );
}

export default MyTemplates;
