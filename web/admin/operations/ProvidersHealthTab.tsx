// The transcription providers' health over a chosen window, re-read every
// minute while shown.

import { useCallback, useEffect, useState } from "react";

import { formatHourMinute } from "../../ui/format";
import type { AdminService } from "../common/adminService";
import { errorRate, PROVIDER_WINDOWS, providerStatus, PROVIDERS_REFRESH_MS, type ProvidersReply } from "./operations";
import { providersTexts as texts } from "./texts";
import { LabelledSelect } from "../common/LabelledSelect";
import { usePanelRead } from "../common/usePanelRead";

export default function ProvidersHealthTab({ service }: { service: AdminService }) {
  const [minutes, setMinutes] = useState(60);
  const load = useCallback(() => service.providersHealth(minutes), [service, minutes]);
  const { reply, failure, read } = usePanelRead<ProvidersReply>(load, { log: "[AdminProviders] read failed:", text: texts.loadFailed });

  useEffect(() => {
    const timer = setInterval(() => void read(), PROVIDERS_REFRESH_MS);
    return () => clearInterval(timer);
  }, [read]);

  const updated = reply?.timestamp ? Date.parse(reply.timestamp) : Number.NaN;
  const fallbacks = reply?.cross_provider_fallbacks ?? 0;
  return (
    <section className="admin-providers">
      <div className="admin-toolbar">
        <h2 className="admin-subheading">{texts.heading}</h2>
        {Number.isNaN(updated) ? null : <span className="admin-muted">{texts.updated(formatHourMinute(updated))}</span>}
        <LabelledSelect label={texts.window} value={minutes} choices={PROVIDER_WINDOWS} small onChange={(value) => setMinutes(Number(value))} />
        <button type="button" className="admin-button" onClick={() => void read()}>
          {texts.refresh}
        </button>
      </div>
      {failure ? (
        <div className="admin-error" role="alert">
          <strong>{texts.loadFailedTitle}</strong> {failure}
        </div>
      ) : null}
      {!reply && !failure ? (
        <div className="admin-figures" aria-busy="true">
          {[0, 1, 2, 3].map((card) => (
            <div key={card} className="admin-card admin-skeleton__figure" />
          ))}
        </div>
      ) : null}
      {reply ? (
        <>
          <div className={fallbacks > 0 ? "admin-card admin-figure--warning" : "admin-card admin-figure--success"}>
            <p className="admin-card__title">{texts.fallbacks(reply.window_minutes ?? minutes, fallbacks)}</p>
            <p className="admin-muted">{texts.fallbacksHint}</p>
          </div>
          <div className="admin-figures">
            {(reply.providers ?? []).map((provider) => {
              const status = providerStatus(provider.status);
              return (
                <div key={provider.id} className="admin-card admin-provider">
                  <p className="admin-card__title">
                    {provider.name ?? provider.id} <span className={`admin-badge admin-badge--${status.tone}`}>{status.label}</span>
                  </p>
                  <p className="admin-figure__value">
                    {errorRate(provider.error_rate_pct)} <span className="admin-muted">{texts.errorsWord}</span>
                  </p>
                  <p className="admin-muted">{texts.counts(provider.errors ?? 0, provider.successes ?? 0, provider.total ?? 0)}</p>
                  {provider.available === false ? <p className="admin-error">{texts.missingKey}</p> : null}
                  {(provider.top_error_codes ?? []).length > 0 ? (
                    <>
                      <p className="admin-figure__label">{texts.topErrors}</p>
                      <ul>
                        {(provider.top_error_codes ?? []).map((code) => (
                          <li key={code.code}>
                            <code>{code.code}</code> {code.count}×
                          </li>
                        ))}
                      </ul>
                    </>
                  ) : null}
                </div>
              );
            })}
          </div>
        </>
      ) : null}
    </section>
  );
}
