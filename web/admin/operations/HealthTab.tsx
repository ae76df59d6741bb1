// The health test suites: the smoke suite and the unit tests run on
// opening; the last five results stay while the tab is shown. A reply
// without its checks is refused and the previous result stays.

import { useCallback, useEffect, useState } from "react";

import { pageLogger } from "../../shell/pageLogger";
import { formatHourMinute } from "../../ui/format";
import type { AdminService } from "../common/adminService";
import { healthResult, keepHealth, utcTime, type HealthRun } from "./operations";
import { healthTexts as texts } from "./texts";

interface UnitRun {
  tests: { name?: string; status?: string; duration_ms?: number; error?: string }[];
  passed?: number;
  total?: number;
  all_passed?: boolean;
}

const look = (status: string | undefined): [string, string] => texts.statuses[status ?? ""] ?? (texts.statuses.skipped as [string, string]);
const timeOf = (value: string | undefined): string => {
  const at = utcTime(value);
  return at === null ? "" : formatHourMinute(at);
};
const errorText = (error: unknown): string => (error instanceof Error && error.message ? error.message : texts.unknownError);

export default function HealthTab({ service }: { service: AdminService }) {
  const [history, setHistory] = useState<HealthRun[]>([]);
  const [running, setRunning] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [unit, setUnit] = useState<UnitRun | null>(null);
  const [unitRunning, setUnitRunning] = useState(false);
  const [unitFailure, setUnitFailure] = useState<string | null>(null);

  const runSuite = useCallback(
    async (suite: "smoke" | "full") => {
      setRunning(true);
      setFailure(null);
      try {
        const run = healthResult(await service.runHealth(suite));
        if (!run) throw new Error(texts.invalid);
        setHistory((was) => keepHealth(was, run));
      } catch (error) {
        pageLogger.warn("[AdminHealth] suite failed:", error);
        setFailure(errorText(error));
      } finally {
        setRunning(false);
      }
    },
    [service],
  );

  const runUnits = useCallback(async () => {
    setUnitRunning(true);
    setUnitFailure(null);
    try {
      const reply = await service.runUnitTests();
      if (typeof reply !== "object" || reply === null || !("tests" in reply) || !Array.isArray(reply.tests)) throw new Error(texts.invalid);
      setUnit(reply as UnitRun);
    } catch (error) {
      pageLogger.warn("[AdminHealth] unit tests failed:", error);
      setUnitFailure(errorText(error));
    } finally {
      setUnitRunning(false);
    }
  }, [service]);

  useEffect(() => {
    void Promise.resolve().then(() => Promise.all([runSuite("smoke"), runUnits()]));
  }, [runSuite, runUnits]);

  const latest = history[0];
  const groups = new Map<string, NonNullable<HealthRun["checks"]>>();
  for (const check of latest?.checks ?? []) {
    // An unknown category goes with the system checks.
    const category = check.category && Object.hasOwn(texts.categories, check.category) ? check.category : "system";
    groups.set(category, [...(groups.get(category) ?? []), check]);
  }
  const [overallLabel, overallTone] = look(latest?.overall_status);
  return (
    <section className="admin-health">
      <header>
        <h2 className="admin-subheading">{texts.heading}</h2>
        <p className="admin-muted">{texts.subtitle}</p>
      </header>
      <div className="admin-toolbar">
        <button type="button" className="admin-button" disabled={running} onClick={() => void runSuite("smoke")}>
          {texts.smoke}
        </button>
        <button type="button" className="admin-button" disabled={running} onClick={() => void runSuite("full")}>
          {texts.full}
        </button>
      </div>
      {failure ? (
        <p className="admin-error" role="alert">
          {texts.failed} {failure}
        </p>
      ) : null}
      {latest ? (
        <div className={`admin-card admin-health__result admin-health__result--${overallTone}`}>
          <p className="admin-figure__label">{texts.score}</p>
          <p className="admin-figure__value">
            {latest.score ?? 0}/100 <span className={`admin-badge admin-badge--${overallTone}`}>{overallLabel}</span>
          </p>
          <p className="admin-muted">{texts.run(latest.suite ?? "", latest.duration_ms ?? 0, timeOf(latest.started_at))}</p>
          <div className="admin-toolbar">
            {Object.entries(latest.counts ?? {})
              .filter(([, count]) => count > 0)
              .map(([status, count]) => (
                <span key={status} className={`admin-badge admin-badge--${look(status)[1]}`}>
                  {look(status)[0]} {count}
                </span>
              ))}
          </div>
        </div>
      ) : null}
      {[...groups].map(([category, checks]) => (
        <div key={category} className="admin-card">
          <h3>
            {texts.categories[category]} ({checks.length})
          </h3>
          <ul className="admin-health__checks">
            {checks.map((check, index) => (
              <li key={`${check.name ?? ""}-${index}`}>
                <span className={`admin-badge admin-badge--${look(check.status)[1]}`}>{look(check.status)[0]}</span> <strong>{check.name || texts.unnamed}</strong>{" "}
                <span className="admin-muted">{check.latency_ms ?? 0}ms</span> {check.message}
                {check.details && Object.keys(check.details).length > 0 ? (
                  <details>
                    <summary>{texts.details}</summary>
                    <pre>{JSON.stringify(check.details, null, 2)}</pre>
                  </details>
                ) : null}
              </li>
            ))}
          </ul>
        </div>
      ))}
      {history.length > 1 ? (
        <div className="admin-card">
          <h3>{texts.history}</h3>
          <ul>
            {history.map((run, index) => (
              <li key={index}>
                {run.suite} · {timeOf(run.started_at)} · {texts.historyScore(run.score ?? 0)} · {run.duration_ms ?? 0}ms
              </li>
            ))}
          </ul>
        </div>
      ) : null}
      <div className="admin-card">
        <div className="admin-toolbar">
          <h3>{texts.unitTests}</h3>
          {unit ? (
            <span className={`admin-badge admin-badge--${unit.all_passed === true || (unit.passed ?? 0) === (unit.total ?? 0) ? "green" : "red"}`}>
              {texts.unitBadge(unit.passed ?? 0, unit.total ?? 0)}
            </span>
          ) : null}
          <button type="button" className="admin-button" disabled={unitRunning} onClick={() => void runUnits()}>
            {texts.rerun}
          </button>
        </div>
        <p className="admin-muted">{texts.unitHint}</p>
        {unitFailure ? <p className="admin-error">{unitFailure}</p> : null}
        {unitRunning && !unit ? <p className="admin-muted">{texts.unitRunning}</p> : null}
        <ul className="admin-health__checks">
          {(unit?.tests ?? []).map((test, index) => (
            <li key={`${test.name ?? ""}-${index}`} className={test.status === "passed" ? "admin-health__pass" : "admin-health__fail"}>
              <strong>{test.name}</strong> <span className="admin-muted">{(test.duration_ms ?? 0).toFixed(2)} ms</span>
              {test.error ? <pre>{test.error}</pre> : null}
            </li>
          ))}
        </ul>
      </div>
    </section>
  );
}
