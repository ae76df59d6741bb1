import { act } from "react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";

import { NoticeBanner, NoticeBannerAction, type NoticeBannerProps } from "../../recording/NoticeBanner";
import { mountTestRoot, unmountTestRoot, type Root } from "./support/testRoot";

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  ({ host, root } = mountTestRoot());
});
afterEach(() => {
  unmountTestRoot({ host, root });
});

const draw = (props: Partial<NoticeBannerProps>) => act(() => root.render(<NoticeBanner {...props}>Hors ligne</NoticeBanner>));
const strip = () => host.querySelector(".notice-banner");

it.each([
  [{}, "notice-banner notice-banner--info", "status", "polite"],
  [{ variant: "warning", layout: "overlay" }, "notice-banner notice-banner--warning notice-banner--overlay", "status", "polite"],
  [{ variant: "error", role: "alert" }, "notice-banner notice-banner--error", "alert", "assertive"],
] as const)("%j draws as %s with role %s, %s", (props, classes, role, live) => {
  draw(props);
  expect([strip()?.className, strip()?.getAttribute("role"), strip()?.getAttribute("aria-live")]).toEqual([classes, role, live]);
});

it("shows a dot instead of the icon, and a close button with its label", () => {
  const dismissed = vi.fn();
  draw({ icon: <svg />, dot: true, onDismiss: dismissed, action: <NoticeBannerAction>Réessayer</NoticeBannerAction> });
  expect([host.querySelector(".notice-banner__dot") !== null, host.querySelector(".notice-banner__badge")]).toEqual([true, null]);
  const close = host.querySelector<HTMLButtonElement>('button[aria-label="Masquer"]');
  act(() => close?.click());
  expect(dismissed).toHaveBeenCalledTimes(1);
  expect(host.querySelector(".notice-banner-action")?.textContent).toBe("Réessayer");
});

it("has no close button without onDismiss", () => {
  draw({ icon: <svg /> });
  expect([host.querySelector("button"), host.querySelector(".notice-banner__badge") !== null]).toEqual([null, true]);
});
