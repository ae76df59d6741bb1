import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useLeaveQuestionWhileUploading } from "../../frame/frameHooks";
import MicErrorBanner from "../../frame/MicErrorBanner";
import { useSettingsModal } from "../../settings/settingsModal";
import { SettingsModalProvider } from "../../settings/SettingsModalProvider";
import { MockDesktop } from "../mock-bridge/desktop";
import { installMockBridge, removeMockBridge } from "../mock-bridge/install";
import { mountTestRoot, unmountTestRoot, type Root } from "./support/testRoot";

let host: HTMLDivElement;
let root: Root;

beforeEach(() => {
  ({ host, root } = mountTestRoot());
});
afterEach(() => {
  unmountTestRoot({ host, root });
  removeMockBridge();
  vi.useRealTimers();
});

describe("the settings context", () => {
  function Probe() {
    const modal = useSettingsModal();
    return (
      <button type="button" onClick={modal.isOpen ? modal.close : modal.open}>
        {modal.isOpen ? "ouvert" : "fermé"}
      </button>
    );
  }

  it("used outside its provider, fails with its own text", () => {
    const quiet = vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => act(() => root.render(<Probe />))).toThrow("useSettingsModal must be used within <SettingsModalProvider>");
    quiet.mockRestore();
  });

  it("inside it, opens and closes", () => {
    act(() =>
      root.render(
        <SettingsModalProvider>
          <Probe />
        </SettingsModalProvider>,
      ),
    );
    const button = () => host.querySelector("button");
    expect(button()?.textContent).toBe("fermé");
    act(() => button()?.click());
    expect(button()?.textContent).toBe("ouvert");
    act(() => button()?.click());
    expect(button()?.textContent).toBe("fermé");
  });
});

describe("the microphone banner", () => {
  async function mounted() {
    vi.useFakeTimers();
    const desktop = new MockDesktop();
    installMockBridge({ desktop });
    await act(async () => {
      root.render(<MicErrorBanner />);
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(desktop.listening("mic-device-error")).toBe(1);
    const send = (message: string, recoverable: boolean) => act(() => desktop.emit("mic-device-error", { message, recoverable, timestamp: "t" }));
    const banner = () => host.querySelector(".notice-banner");
    const text = () => host.querySelector(".notice-banner__text")?.textContent;
    return { desktop, send, banner, text };
  }

  it("a second recoverable notice replaces the first and hides 10 s after its own arrival", async () => {
    const { send, banner, text } = await mounted();
    send("Micro A perdu", true);
    expect([banner()?.getAttribute("role"), text()]).toEqual(["status", "Micro A perdu"]);
    await act(() => vi.advanceTimersByTimeAsync(4_000));
    send("Micro B perdu", true);
    await act(() => vi.advanceTimersByTimeAsync(6_500));
    expect(text()).toBe("Micro B perdu");
    await act(() => vi.advanceTimersByTimeAsync(3_600));
    expect(banner()).toBeNull();
  });

  it("a notice that is not recoverable stays, as an alert, until its close button", async () => {
    const { send, banner, text } = await mounted();
    send("42 samples perdus", false);
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(banner()?.getAttribute("role")).toBe("alert");
    expect(text()).toContain("Écriture audio légèrement ralentie");
    const close = host.querySelector<HTMLButtonElement>('button[aria-label="Fermer le message"]');
    act(() => close?.click());
    expect(banner()).toBeNull();
  });

  it("unmounted, it stops listening", async () => {
    const { desktop } = await mounted();
    act(() => root.unmount());
    root = createRoot(host);
    expect(desktop.listening("mic-device-error")).toBe(0);
  });
});

describe("leaving the page during an upload", () => {
  function Guarded({ uploading }: { uploading: boolean }) {
    useLeaveQuestionWhileUploading(uploading);
    return null;
  }
  const leave = () => {
    const event = new Event("beforeunload", { cancelable: true });
    window.dispatchEvent(event);
    return event.defaultPrevented;
  };

  it.each([
    [true, true, true],
    [true, false, false],
    [false, true, false],
  ])("uploading %s, online %s: asked %s", (uploading, online, asked) => {
    const onLine = vi.spyOn(navigator, "onLine", "get").mockReturnValue(online);
    act(() => root.render(<Guarded uploading={uploading} />));
    expect(leave()).toBe(asked);
    act(() => root.render(<Guarded uploading={false} />));
    expect(leave()).toBe(false);
    onLine.mockRestore();
  });
});
