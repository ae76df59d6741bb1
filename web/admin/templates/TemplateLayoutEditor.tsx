// The export layout of a template in six tabs; every control writes its
// field of the layout at once.

import { useId, useState, type ReactNode } from "react";

import type { FontFamily, TemplateLayout } from "../../data/templateLayout";
import { InnerTabs } from "./InnerTabs";
import { boundedNumber, logoSource, withLayoutField, withMargin, type LayoutGroup } from "./templatesAdmin";
import { layoutEditorTexts as T } from "./texts";

const FONTS: Record<FontFamily, string> = { Helvetica: "Helvetica", Arial: "Arial", "Times New Roman": "Times New Roman", Calibri: "Calibri", Georgia: "Georgia", Verdana: "Verdana" };
const DATE_FORMATS = { "DD/MM/YYYY": "DD/MM/YYYY", "MM/DD/YYYY": "MM/DD/YYYY", "YYYY-MM-DD": "YYYY-MM-DD", "DD MMMM YYYY": "DD MMMM YYYY" } as const;
const IMAGE_QUALITIES = { low: "Basse", medium: "Moyenne", high: "Haute" } as const;

function Check({ label, hint, checked, onChange }: { label: string; hint?: string; checked: boolean; onChange: (value: boolean) => void }) {
  return (
    <label className="admin-check">
      <input type="checkbox" checked={checked} onChange={(event) => onChange(event.target.checked)} /> {label}
      {hint ? <span className="admin-muted"> — {hint}</span> : null}
    </label>
  );
}

function Field({ label, children, hint }: { label: string; children: (id: string) => ReactNode; hint?: string }) {
  const id = useId();
  return (
    <div className="layout-field">
      <label htmlFor={id}>{label}</label>
      {children(id)}
      {hint ? <p className="admin-muted">{hint}</p> : null}
    </div>
  );
}

function Choice<V extends string>({ label, value, options, onChange }: { label: string; value: V; options: Record<V, string>; onChange: (value: V) => void }) {
  return (
    <Field label={label}>
      {(id) => (
        <select id={id} className="admin-input" value={value} onChange={(event) => onChange(event.target.value as V)}>
          {(Object.keys(options) as V[]).map((option) => (
            <option key={option} value={option}>
              {options[option]}
            </option>
          ))}
        </select>
      )}
    </Field>
  );
}

// The text typed is kept while it is being written; each number within the
// bounds is written to the layout at once, and leaving the field shows the
// value kept.
function Bounded({ label, value, min, max, unit, onChange }: { label: string; value: number; min: number; max: number; unit: string; onChange: (value: number) => void }) {
  const [typed, setTyped] = useState<string | null>(null);
  return (
    <Field label={`${label} (${min}–${max} ${unit})`}>
      {(id) => (
        <input
          id={id}
          className="admin-input admin-input--narrow"
          type="number"
          min={min}
          max={max}
          value={typed ?? String(value)}
          onChange={(event) => {
            setTyped(event.target.value);
            const read = boundedNumber(event.target.value, min, max);
            if (read !== null) onChange(read);
          }}
          onBlur={() => setTyped(null)}
        />
      )}
    </Field>
  );
}

function Text({
  label,
  value,
  placeholder,
  hint,
  multiline = false,
  onChange,
}: {
  label: string;
  value: string | undefined;
  placeholder?: string;
  hint?: string;
  multiline?: boolean;
  onChange: (value: string) => void;
}) {
  return (
    <Field label={label} hint={hint}>
      {(id) =>
        multiline ? (
          <textarea id={id} className="admin-textarea" rows={4} value={value ?? ""} placeholder={placeholder} onChange={(event) => onChange(event.target.value)} />
        ) : (
          <input id={id} className="admin-input" value={value ?? ""} placeholder={placeholder} onChange={(event) => onChange(event.target.value)} />
        )
      }
    </Field>
  );
}

function Color({ label, value, onChange }: { label: string; value: string; onChange: (value: string) => void }) {
  return (
    <Field label={label}>
      {(id) => (
        <span className="layout-color">
          <input type="color" aria-label={label} value={/^#[0-9a-fA-F]{6}$/.test(value) ? value : "#000000"} onChange={(event) => onChange(event.target.value)} />
          <input id={id} className="admin-input admin-input--narrow" value={value} onChange={(event) => onChange(event.target.value)} />
        </span>
      )}
    </Field>
  );
}

type LayoutTab = LayoutGroup;

export function TemplateLayoutEditor({ layout, logo, onChange }: { layout: TemplateLayout; logo: string | null; onChange: (layout: TemplateLayout) => void }) {
  const [tab, setTab] = useState<LayoutTab>("header");
  const put =
    <G extends LayoutGroup, F extends keyof TemplateLayout[G]>(group: G, field: F) =>
    (value: TemplateLayout[G][F]) =>
      onChange(withLayoutField(layout, group, field, value));
  const { header, footer, page, style, content, generation } = layout;
  const headerLogo = logoSource(header.logoUrl) ?? logo;

  const panels: Record<LayoutTab, ReactNode> = {
    header: (
      <>
        {headerLogo ? <img className="template-logo template-logo--large" src={headerLogo} alt="" /> : null}
        <Choice label={T.logoPosition} value={header.logoPosition} options={T.positions} onChange={put("header", "logoPosition")} />
        <Bounded label={T.logoMaxHeight} value={header.logoMaxHeight} min={10} max={50} unit="mm" onChange={put("header", "logoMaxHeight")} />
        <Check label={T.repeatLogo} hint={T.repeatLogoHint} checked={header.repeatLogoOnAllPages} onChange={put("header", "repeatLogoOnAllPages")} />
        <Check label={T.showCompanyName} checked={header.showCompanyName} onChange={put("header", "showCompanyName")} />
        {header.showCompanyName ? <Text label={T.companyName} value={header.companyName} onChange={put("header", "companyName")} /> : null}
        <Text label={T.headerText} value={header.headerText} onChange={put("header", "headerText")} />
        <Check label={T.showHeaderSeparator} checked={header.showHeaderSeparator} onChange={put("header", "showHeaderSeparator")} />
        {header.showHeaderSeparator ? <Choice label={T.separatorStyle} value={header.headerSeparatorStyle} options={T.separators} onChange={put("header", "headerSeparatorStyle")} /> : null}
      </>
    ),
    footer: (
      <>
        <Check label={T.showPageNumbers} checked={footer.showPageNumbers} onChange={put("footer", "showPageNumbers")} />
        {footer.showPageNumbers ? (
          <>
            <Choice label={T.pageNumberPosition} value={footer.pageNumberPosition} options={T.pageNumberPositions} onChange={put("footer", "pageNumberPosition")} />
            <Text label={T.pageNumberFormat} value={footer.pageNumberFormat} placeholder="Page {n}/{total}" hint={T.pageNumberHint} onChange={put("footer", "pageNumberFormat")} />
          </>
        ) : null}
        <Text label={T.footerText} value={footer.footerText} onChange={put("footer", "footerText")} />
        <Check label={T.showContactInfo} checked={footer.showContactInfo} onChange={put("footer", "showContactInfo")} />
        {footer.showContactInfo ? <Text label={T.contactInfo} value={footer.contactInfo} multiline onChange={put("footer", "contactInfo")} /> : null}
        <Check
          label={T.showFooterSeparator}
          checked={footer.showFooterSeparator}
          onChange={(shown) =>
            onChange({ ...layout, footer: { ...footer, showFooterSeparator: shown, footerSeparatorStyle: shown && footer.footerSeparatorStyle === "none" ? "line" : footer.footerSeparatorStyle } })
          }
        />
        {footer.showFooterSeparator && footer.footerSeparatorStyle !== "none" ? (
          <Choice label={T.separatorStyle} value={footer.footerSeparatorStyle} options={T.separators} onChange={put("footer", "footerSeparatorStyle")} />
        ) : null}
      </>
    ),
    page: (
      <>
        <Choice label={T.pageFormat} value={page.format} options={T.formats} onChange={put("page", "format")} />
        <Choice label={T.orientation} value={page.orientation} options={T.orientations} onChange={put("page", "orientation")} />
        <fieldset className="admin-fieldset">
          <legend>{T.margins}</legend>
          {(Object.keys(T.marginSides) as (keyof typeof T.marginSides)[]).map((side) => (
            <Bounded key={side} label={T.marginSides[side]} value={page.margins[side]} min={10} max={50} unit="mm" onChange={(value) => onChange(withMargin(layout, side, value))} />
          ))}
        </fieldset>
      </>
    ),
    style: (
      <>
        <Color label={T.primaryColor} value={style.primaryColor} onChange={put("style", "primaryColor")} />
        <Color label={T.secondaryColor} value={style.secondaryColor} onChange={put("style", "secondaryColor")} />
        <Color label={T.textColor} value={style.textColor} onChange={put("style", "textColor")} />
        <Color label={T.backgroundColor} value={style.backgroundColor} onChange={put("style", "backgroundColor")} />
        <Color label={T.tableHeaderColor} value={style.tableHeaderColor} onChange={put("style", "tableHeaderColor")} />
        <Choice label={T.font} value={style.fontFamily} options={FONTS} onChange={put("style", "fontFamily")} />
        <Choice label={T.lineSpacing} value={style.lineSpacing} options={T.lineSpacings} onChange={put("style", "lineSpacing")} />
        <Bounded label={T.fontSize} value={style.fontSize} min={8} max={16} unit="pt" onChange={put("style", "fontSize")} />
        <Choice label={T.titleStyle} value={style.titleStyle} options={T.titleStyles} onChange={put("style", "titleStyle")} />
        <Choice label={T.titleSize} value={style.titleSize} options={T.titleSizes} onChange={put("style", "titleSize")} />
        <Check label={T.showWatermark} checked={style.showWatermark} onChange={put("style", "showWatermark")} />
        {style.showWatermark ? (
          <>
            <Text label={T.watermarkText} value={style.watermarkText} onChange={put("style", "watermarkText")} />
            <Bounded
              label={T.watermarkOpacity}
              value={Math.round(style.watermarkOpacity * 100)}
              min={5}
              max={30}
              unit="%"
              onChange={(percent) => onChange(withLayoutField(layout, "style", "watermarkOpacity", percent / 100))}
            />
          </>
        ) : null}
      </>
    ),
    content: (
      <>
        <Check label={T.showTableOfContents} checked={content.showTableOfContents} onChange={put("content", "showTableOfContents")} />
        <Check label={T.showMeetingDate} checked={content.showMeetingDate} onChange={put("content", "showMeetingDate")} />
        {content.showMeetingDate ? <Choice label={T.dateFormat} value={content.dateFormat} options={DATE_FORMATS} onChange={put("content", "dateFormat")} /> : null}
        <Check label={T.showParticipants} checked={content.showParticipants} onChange={put("content", "showParticipants")} />
        <Check label={T.showDuration} checked={content.showDuration} onChange={put("content", "showDuration")} />
        <Choice label={T.imageQuality} value={content.imageQuality} options={IMAGE_QUALITIES} onChange={put("content", "imageQuality")} />
        <Text label={T.pdfAuthor} value={content.pdfAuthor} onChange={put("content", "pdfAuthor")} />
        <Text label={T.pdfSubject} value={content.pdfSubject} onChange={put("content", "pdfSubject")} />
        <Text label={T.pdfKeywords} value={content.pdfKeywords} onChange={put("content", "pdfKeywords")} />
      </>
    ),
    generation: (
      <>
        <Choice label={T.listDensity} value={generation.listDensity} options={T.densities} onChange={put("generation", "listDensity")} />
        <Text label={T.extraInstructions} value={generation.extraInstructions} multiline onChange={put("generation", "extraInstructions")} />
        <p className="admin-muted">{T.generationHint}</p>
      </>
    ),
  };

  return (
    <InnerTabs label={T.tabs} active={tab} onChoose={setTab} tabs={(["header", "footer", "page", "style", "content", "generation"] as const).map((id) => ({ id, label: T[id] }))}>
      <div className="admin-form">{panels[tab]}</div>
    </InnerTabs>
  );
}
