// The four legal pages in one frame: a back button, the title row, and the
// text as numbered sections. As a route it scrolls to the top and leads
// back to "/settings"; inside the settings page it returns to the list and
// leaves the scroll alone.

import { useEffect } from "react";
import { Link, useLocation, useNavigate } from "react-router";

import { LEGAL_DOCUMENTS, legalPageOf, legalTexts as texts, OPERATOR_CONTACT, type LegalPageId } from "./legalTexts";
import "./legal.css";

interface Props {
  page?: LegalPageId;
  onBack?: () => void;
}

export default function LegalPage({ page, onBack }: Props) {
  const location = useLocation();
  const navigate = useNavigate();
  const id = page ?? legalPageOf(location.pathname);
  const document = LEGAL_DOCUMENTS[id];
  const embedded = onBack !== undefined;

  useEffect(() => {
    if (!embedded) window.scrollTo({ top: 0 });
  }, [embedded, id]);

  return (
    <article className="legal-page" data-legal-page={id}>
      <button type="button" className="legal-page__back" onClick={() => (onBack ? onBack() : void navigate("/settings"))}>
        <svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" focusable="false">
          <path d="M15 6l-6 6 6 6" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" />
        </svg>
        {texts.back}
      </button>
      <header className="legal-page__head">
        <span className={`legal-page__tile legal-page__tile--${document.tone}`} aria-hidden="true">
          <svg viewBox="0 0 24 24" width="22" height="22" fill="none" stroke="currentColor" strokeWidth="2" strokeLinejoin="round">
            <path d="M7 3h8l4 4v14H7zM15 3v4h4M10 12h6M10 16h6" />
          </svg>
        </span>
        <div>
          <h1 className="legal-page__title">{document.title}</h1>
          {document.subtitle ? <p className="legal-page__subtitle">{document.subtitle}</p> : null}
          {document.updated ? <p className="legal-page__subtitle">{texts.updated(document.updated)}</p> : null}
        </div>
      </header>
      <div className="legal-page__card">
        {document.sections.map((section) => (
          <section key={section.title}>
            <h2>{section.title}</h2>
            <p>{texts.supplied}</p>
            {section.subsections?.map((title) => (
              <div key={title}>
                <h3>{title}</h3>
                <p>{texts.supplied}</p>
              </div>
            ))}
            {section.linkTo ? (
              <p>
                <Link to={section.linkTo.path}>{section.linkTo.label}</Link>
              </p>
            ) : null}
          </section>
        ))}
        <p>
          {texts.contact} <a href={`mailto:${OPERATOR_CONTACT}`}>{OPERATOR_CONTACT}</a>
        </p>
      </div>
    </article>
  );
}
