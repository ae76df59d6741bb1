import "fake-indexeddb/auto";

import { act } from "react";
import { MemoryRouter, useLocation } from "react-router";
import { afterEach, beforeEach, expect, it, vi } from "vitest";

import { useDataStore, type Meeting } from "../../data";
import OfflineBanner from "../../frame/OfflineBanner";
import RecordingBanner from "../../frame/RecordingBanner";
import { useRecordingUiStore, type RecordingState } from "../../recording";
import { mountTestRoot, unmountTestRoot, type Root } from "./support/testRoot";

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  ({ host, root } = mountTestRoot());
});
afterEach(() => {
  unmountTestRoot({ host, root });
  useRecordingUiStore.getState().reset();
  useDataStore.setState({ meetings: [] });
  vi.unstubAllGlobals();
});

function Where() {
  return <output data-testid="path">{useLocation().pathname}</output>;
}

const meetings = (...texts: [string | undefined, string | undefined][]) =>
  texts.map(([summary, transcript], index) => ({ id: index + 1, title: `R${index}`, summary_text: summary, transcript_text: transcript })) as unknown as Meeting[];

it.each([
  [true, [], null],
  [false, [], ""],
  [false, meetings([undefined, undefined], ["", ""]), ""],
  [false, meetings(["Synthèse", undefined], [undefined, "Texte"], ["", ""]), "2 échanges consultables hors ligne"],
  [false, meetings([undefined, "Texte"]), "1 échange consultable hors ligne"],
  [true, meetings(["Synthèse", "Texte"]), null],
] as const)("online %s with %j: pill %j", (online, list, pill) => {
  vi.spyOn(navigator, "onLine", "get").mockReturnValue(online);
  useDataStore.setState({ meetings: [...list] });
  act(() => root.render(<OfflineBanner />));
  const banner = host.querySelector(".notice-banner");
  if (pill === null) {
    expect(banner).toBeNull();
    return;
  }
  expect(banner?.classList.contains("notice-banner--warning")).toBe(true);
  expect(banner?.textContent?.startsWith("Hors ligne — vos enregistrements seront sauvegardés localement et envoyés au retour de la connexion.")).toBe(true);
  expect(host.querySelector(".notice-pill")?.textContent ?? "").toBe(pill);
});

function drawRecording(path: string, state: RecordingState, duration: number) {
  act(() => {
    useRecordingUiStore.getState().setState(state);
    useRecordingUiStore.getState().setDuration(duration);
  });
  act(() =>
    root.render(
      <MemoryRouter initialEntries={[path]}>
        <RecordingBanner />
        <Where />
      </MemoryRouter>,
    ),
  );
}

const bannerText = () => host.querySelector(".notice-banner__text")?.textContent ?? null;

it.each([
  ["/meetings", "recording", 125, "Enregistrement en cours02:05REC"],
  ["/dossiers/4", "paused", 3725, "Enregistrement en cours62:05PAUSE"],
  ["/", "recording", 10, null],
  ["/record", "paused", 10, null],
  ["/meetings", "idle", 0, null],
  ["/meetings", "processing", 40, null],
] as const)("on %s while %s (%i s): %j", (path, state, duration, text) => {
  drawRecording(path, state, duration);
  expect(bannerText()).toBe(text);
});

it("the dot pulses red while recording and turns amber when paused", () => {
  drawRecording("/meetings", "recording", 1);
  expect([host.querySelector(".recording-banner--live .notice-banner__dot") !== null, host.querySelector(".notice-banner--action") !== null]).toEqual([true, true]);
  act(() => useRecordingUiStore.getState().setState("paused"));
  expect([host.querySelector(".recording-banner--live"), host.querySelector(".notice-banner--warning .notice-banner__dot") !== null]).toEqual([null, true]);
});

it("'Voir' leads to the recording page, where the banner goes", () => {
  drawRecording("/meetings", "recording", 5);
  const see = [...host.querySelectorAll("button")].find((button) => button.textContent === "Voir");
  act(() => see?.click());
  expect([host.querySelector('[data-testid="path"]')?.textContent, bannerText()]).toEqual(["/", null]);
});

it("a phone-wide window reads the short label", () => {
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: query === "(max-width: 599px)", media: query, addEventListener: () => undefined, removeEventListener: () => undefined }));
  drawRecording("/shares", "recording", 61);
  expect(bannerText()).toBe("Enreg.01:01REC");
});
