import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { AVATAR_VARIANTS, resolveAvatarVariant, setAvatarVariant, storedAvatarVariant } from "../../ui/avatars";
import { AvatarVariantPicker, VantrelAvatar } from "../../ui/VantrelAvatar";
import { mountTestRoot, unmountTestRoot, type Root } from "./support/testRoot";

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  localStorage.clear();
  ({ host, root } = mountTestRoot());
});
afterEach(() => {
  unmountTestRoot({ host, root });
});

describe("the style an avatar is drawn in", () => {
  it.each([
    ["beam", null, "beam"],
    ["beam", "ring", "beam"],
    [undefined, "ring", "ring"],
    [null, "bauhaus", "bauhaus"],
    ["geometric", "pixel", "pixel"],
    ["geometric", null, "marble"],
    [undefined, "abstract", "marble"],
    [undefined, "MARBLE", "marble"],
    [42, "sunset", "sunset"],
    [undefined, null, "marble"],
  ])("asked %j with %j stored: %s", (asked, stored, drawn) => {
    if (stored !== null) localStorage.setItem("vantrel_avatar_variant_u1", stored);
    expect(resolveAvatarVariant(asked, "u1")).toBe(drawn);
  });

  it("a user without an id has no stored style", () => {
    localStorage.setItem("vantrel_avatar_variant_", "ring");
    expect(storedAvatarVariant("")).toBeNull();
    expect(resolveAvatarVariant(undefined, null)).toBe("marble");
  });

  it("a style outside the six is neither stored nor announced", () => {
    let heard = 0;
    const listener = () => heard++;
    window.addEventListener("vantrel-avatar-variant-changed", listener);
    setAvatarVariant("u1", "geometric");
    setAvatarVariant("u1", "ring");
    window.removeEventListener("vantrel-avatar-variant-changed", listener);
    expect([localStorage.getItem("vantrel_avatar_variant_u1"), heard]).toEqual(["ring", 1]);
  });
});

it("a style chosen in the picker redraws every avatar of that user at once, and no other", () => {
  localStorage.setItem("vantrel_avatar_variant_u2", "beam");
  act(() =>
    root.render(
      <>
        <VantrelAvatar userId="u1" name="Alice" />
        <VantrelAvatar userId="u1" size={128} seed="alice@example.fr" />
        <VantrelAvatar userId="u2" name="Bob" />
        <AvatarVariantPicker userId="u1" name="Alice" />
      </>,
    ),
  );
  const styles = () => [...host.querySelectorAll<HTMLElement>(":scope > [data-avatar-style]")].map((a) => a.dataset.avatarStyle);
  expect(styles()).toEqual(["marble", "marble", "beam"]);
  const before = host.innerHTML;
  const ring = host.querySelector<HTMLButtonElement>('button[aria-label="Style ring"]');
  expect(ring?.getAttribute("aria-checked")).toBe("false");
  act(() => ring?.click());
  expect(styles()).toEqual(["ring", "ring", "beam"]);
  expect(ring?.getAttribute("aria-checked")).toBe("true");
  expect(host.innerHTML).not.toBe(before);
  expect(localStorage.getItem("vantrel_avatar_variant_u1")).toBe("ring");
});

it("the picker offers the six styles in order and hands the choice to its callback", () => {
  const chosen: string[] = [];
  act(() => root.render(<AvatarVariantPicker userId="u1" onSelect={(style) => chosen.push(style)} />));
  const buttons = [...host.querySelectorAll("button")];
  expect(buttons.map((button) => button.getAttribute("aria-label"))).toEqual(AVATAR_VARIANTS.map((style) => `Style ${style}`));
  expect(buttons[0]?.getAttribute("aria-checked")).toBe("true");
  act(() => buttons[5]?.click());
  expect(chosen).toEqual(["bauhaus"]);
});

it("the same seed, style and palette always give the same picture; another seed another one", () => {
  act(() =>
    root.render(
      <>
        <VantrelAvatar userId="u1" variant="beam" />
        <VantrelAvatar userId="u1" variant="beam" />
        <VantrelAvatar userId="u9" variant="beam" />
      </>,
    ),
  );
  const pictures = [...host.querySelectorAll("[data-avatar-style]")].map((avatar) => avatar.innerHTML.replace(/_r_[^"]*_/g, "ID"));
  expect(pictures[0]).toBe(pictures[1]);
  expect(pictures[2]).not.toBe(pictures[0]);
});

it("a picture that fails to load leaves an empty round space", () => {
  act(() => root.render(<VantrelAvatar userId="u1" profilePictureUrl="https://api.vantrel.app/media/u1.png" />));
  const image = host.querySelector("img");
  expect(image).not.toBeNull();
  act(() => {
    image?.dispatchEvent(new Event("error"));
  });
  expect(host.querySelector("img")).toBeNull();
  expect(host.querySelector(".avatar")).not.toBeNull();
  expect(host.querySelector("svg")).toBeNull();
});
