import { act } from "react";
import { createRoot } from "react-dom/client";
import { MemoryRouter, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import DesktopEventNotices from "../../frame/DesktopEventNotices";
import { recoveredDuration, sleepDuration, waitsForSignIn } from "../../frame/desktopNoticeRules";
import DiskHealthBanner from "../../frame/DiskHealthBanner";
import { micNoticeText } from "../../frame/micErrorNotice";
import { desktopNoticeTexts } from "../../frame/texts";
import { useRecordingUiStore } from "../../recording";
import { currentToasts } from "../../shell/toasts";
import { installMockBridge, removeMockBridge, type InstalledBridge } from "../mock-bridge/install";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("the notices' words", () => {
  it.each([
    [0, "0s"],
    [45, "45s"],
    [125, "2min 5s"],
    [180, "3min"],
    [3_840, "1h 4min"],
    [7_200, "2h"],
  ])("a sleep of %i s reads %s", (seconds, text) => {
    expect(sleepDuration(seconds)).toBe(text);
  });

  it.each([
    [undefined, null],
    [0, null],
    [-5, null],
    [40, "40s"],
    [300, "5 min"],
    [303, "5 min 3s"],
    [3_600, "1h"],
    [3_725, "1h 2min"],
  ])("recovered recordings of %s s last %s", (seconds, text) => {
    expect(recoveredDuration(seconds)).toBe(text);
  });

  it("says the recovered recordings in the singular and the plural", () => {
    const t = desktopNoticeTexts.recovery;
    expect(t.title(1)).toBe("1 enregistrement récupéré");
    expect(t.text(1, recoveredDuration(3_725))).toBe("Vos enregistrement de 1h 2min suite à une fermeture inattendue a été ajouté à la file d'upload. Aucun audio perdu.");
    expect(t.title(3)).toBe("3 enregistrements récupérés");
    expect(t.text(3, null)).toBe("Vos enregistrements suite à une fermeture inattendue ont été ajoutés à la file d'upload. Aucun audio perdu.");
  });

  it.each([
    [1, "Espace disque insuffisant ou erreur d'écriture (1 erreur). Libérez de l'espace pour ne pas perdre l'audio."],
    [3, "Espace disque insuffisant ou erreur d'écriture (3 erreurs). Libérez de l'espace pour ne pas perdre l'audio."],
  ])("%i disk errors", (n, text) => {
    expect(desktopNoticeTexts.disk(n)).toBe(text);
  });

  it.each([
    ["failed", "Session expirée — reconnectez-vous", true],
    ["pending", "Session expirée — reconnectez-vous", true],
    ["failed", "Token d'authentification manquant", true],
    ["failed", "SESSION EXPIREE", true],
    ["failed", "Erreur serveur 500", false],
    ["done", "Session expirée", false],
    ["uploading", "reconnectez-vous", false],
    ["failed", null, false],
  ] as const)("a %s job with %j waits for a sign-in: %s", (status, lastError, expected) => {
    expect(waitsForSignIn({ status, last_error: lastError })).toBe(expected);
  });

  it.each([
    ["Perte de samples audio", "Écriture audio légèrement ralentie (disque ou charge système). L'enregistrement continue — libérez de l'espace disque si le message revient."],
    ["Micro débranché", "Micro débranché"],
  ])("the microphone message %j reads %j", (message, text) => {
    expect(micNoticeText(message)).toBe(text);
  });
});

describe("the notices on the frame", () => {
  let bridge: InstalledBridge;
  let host: HTMLDivElement;
  let root: ReturnType<typeof createRoot>;

  beforeEach(() => {
    vi.useFakeTimers();
    for (const level of ["info", "warn", "error", "debug"] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
    bridge = installMockBridge();
    bridge.desktop.answer("take_recovery_summary", () => null);
    bridge.desktop.answer("take_queue_load_warning", () => null);
    bridge.desktop.answer("list_jobs", () => []);
    bridge.desktop.answer("stop_record", () => ({}));
    bridge.desktop.answer("dismiss_end_of_meeting_suggestion", () => null);
    bridge.desktop.answer("get_recording_health_counters", () => ({ disk_write_errors: 0 }));
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
    useRecordingUiStore.getState().reset();
    vi.useRealTimers();
    vi.restoreAllMocks();
    removeMockBridge();
  });

  function Where() {
    return <output data-testid="path">{useLocation().pathname}</output>;
  }
  const mount = async () => {
    await act(async () => {
      root.render(
        <MemoryRouter>
          <DesktopEventNotices />
          <DiskHealthBanner />
          <Where />
        </MemoryRouter>,
      );
      await vi.advanceTimersByTimeAsync(0);
    });
  };
  const emit = (event: string, payload: unknown) =>
    act(async () => {
      bridge.desktop.emit(event, payload);
      await vi.advanceTimersByTimeAsync(0);
    });
  const wait = (ms: number) =>
    act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });
  const toast = (name: string) => host.querySelector(`[data-toast="${name}"]`);
  const button = (name: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === name || b.getAttribute("aria-label") === name);
  const record = () => act(() => useRecordingUiStore.getState().setState("recording"));

  it("shows a wake without recording for 15 s, and one while recording until closed", async () => {
    await mount();
    await emit("system-did-wake", { sleep_duration_secs: 125, was_recording: false, timestamp: "t" });
    expect(toast("wake")?.textContent).toContain("L'app a repris après 2min 5s de veille système.");
    await wait(14_900);
    expect(toast("wake")).not.toBeNull();
    await wait(200);
    expect(toast("wake")).toBeNull();

    await emit("system-did-wake", { sleep_duration_secs: 60, was_recording: true, timestamp: "t" });
    await wait(60_000);
    expect(toast("wake")?.textContent).toContain("Votre Mac a été en veille pendant 1min.");
    expect(toast("wake")?.querySelector("strong")?.textContent).toBe("1min");
    act(() => button("Fermer")?.click());
    expect(toast("wake")).toBeNull();
  });

  it("asks the program to end its suggestion 30 s after it came, drawn or not, answered or not", async () => {
    await mount();
    await emit("meeting-end-suspected", { silent_seconds: 90, last_audio_level: 0, timestamp: "t" });
    expect(toast("meeting-end")).toBeNull();
    await wait(30_000);
    expect(bridge.desktop.callsOf("dismiss_end_of_meeting_suggestion")).toHaveLength(1);

    record();
    await emit("meeting-end-suspected", { silent_seconds: 95, last_audio_level: 0, timestamp: "t" });
    expect(toast("meeting-end")?.textContent).toContain("Aucune voix détectée depuis 95s. Voulez-vous arrêter l'enregistrement maintenant ?");
    await act(async () => {
      button("Arrêter")?.click();
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(toast("meeting-end")).toBeNull();
    expect(bridge.desktop.callsOf("stop_record").map((call) => call.args)).toEqual([{}]);
    await wait(30_000);
    expect(bridge.desktop.callsOf("dismiss_end_of_meeting_suggestion")).toHaveLength(2);
  });

  it("stops from the microphone toast without arguments, and hides it even when the stop fails", async () => {
    bridge.desktop.answer("stop_record", () => {
      throw new Error("aucun enregistrement");
    });
    await mount();
    await emit("mic-device-changed", { previous: "USB", current: "Interne", timestamp: "t" });
    expect(toast("mic-changed")?.textContent).toContain("USB a été débranché.L'enregistrement continue avec Interne.");
    expect(button("Arrêter")).toBeUndefined();
    record();
    await act(async () => {
      button("Arrêter")?.click();
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(bridge.desktop.callsOf("stop_record").map((call) => call.args)).toEqual([{}]);
    expect(toast("mic-changed")).toBeNull();
  });

  it("warns of the system audio only while recording, with the permission line when nothing was captured", async () => {
    await mount();
    const health = { stagnant_seconds: 12, last_size_bytes: 0, audio_level: 0, buffers_received: 0, bytes_written: 0, never_started: true, timestamp: "t" };
    await emit("system-audio-died", health);
    expect(toast("system-audio")).toBeNull();
    record();
    await emit("system-audio-died", health);
    const text = toast("system-audio")?.textContent ?? "";
    expect(text).toContain("ne fonctionne plus depuis 12s.");
    expect(text).toContain("permission ScreenCapture ?");
    await emit("system-audio-died", { ...health, last_size_bytes: 4096 });
    expect(toast("system-audio")?.textContent).not.toContain("ScreenCapture");
    expect(button("Fermer")).toBeUndefined();
    act(() => useRecordingUiStore.getState().setState("idle"));
    expect(toast("system-audio")).toBeNull();
  });

  it("shows the session toast for a job waiting for a sign-in, leads to /auth and stays dismissed", async () => {
    let jobs: unknown[] = [{ id: "1", status: "failed", last_error: "Erreur serveur 502", retries: 1, file_path: "a", updated_at: "t" }];
    bridge.desktop.answer("list_jobs", () => jobs);
    await mount();
    expect(toast("session")).toBeNull();
    jobs = [{ id: "2", status: "pending", last_error: "Session expirée — reconnectez-vous", retries: 1, file_path: "b", updated_at: "t" }];
    await emit("queue-updated", null);
    expect(toast("session")?.textContent).toContain("Aucun audio n'est perdu — l'upload reprendra automatiquement.");
    act(() => button("Se reconnecter")?.click());
    expect(host.querySelector("[data-testid=path]")?.textContent).toBe("/auth");
    await wait(10_000);
    expect(toast("session")).toBeNull();
  });

  it("reads the recovery 1.5 s after mount and shows it once; the queue warning as a 12 s toast", async () => {
    bridge.desktop.answer("take_recovery_summary", () => ({ recovered_count: 2, total_duration_secs: 75, recovered_at: "t" }));
    bridge.desktop.answer("take_queue_load_warning", () => ({ backup_path: "/q/jobs.json.bak", message: "Fichier illisible." }));
    await mount();
    expect(currentToasts().map((t) => [t.title, t.description, t.durationMs])).toContainEqual(["File d'attente locale réinitialisée", "Fichier illisible. Copie : /q/jobs.json.bak", 12_000]);
    expect(toast("recovery")).toBeNull();
    await wait(1_500);
    expect(toast("recovery")?.textContent).toContain("2 enregistrements récupérés");
    expect(toast("recovery")?.textContent).toContain("Vos enregistrements de 1 min 15s suite");
    act(() => button("Voir mes enregistrements")?.click());
    expect(host.querySelector("[data-testid=path]")?.textContent).toBe("/meetings");
    expect(toast("recovery")).toBeNull();
    expect(bridge.desktop.callsOf("take_recovery_summary")).toHaveLength(1);
  });

  it("counts the disk's write errors while a recording runs, and forgets them after", async () => {
    let errors = 1;
    bridge.desktop.answer("get_recording_health_counters", () => ({ disk_write_errors: errors, dropped_samples: 0 }));
    await mount();
    expect(bridge.desktop.callsOf("get_recording_health_counters")).toHaveLength(0);
    record();
    await wait(0);
    expect(host.querySelector("[role=alert]")?.textContent).toContain("(1 erreur)");
    errors = 3;
    await wait(10_000);
    expect(host.querySelector("[role=alert]")?.textContent).toContain("(3 erreurs)");
    act(() => useRecordingUiStore.getState().setState("idle"));
    expect(host.querySelector("[role=alert]")).toBeNull();
    const reads = bridge.desktop.callsOf("get_recording_health_counters").length;
    await wait(30_000);
    expect(bridge.desktop.callsOf("get_recording_health_counters")).toHaveLength(reads);
  });
});
