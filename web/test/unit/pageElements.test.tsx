import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { avatarColour, MemberAvatar } from "../../shell/MemberAvatar";
import { OrgLogoBadge } from "../../shell/OrgLogoBadge";
import { PageSectionHeader } from "../../ui/PageSectionHeader";
import { parseTranscriptText, type TranscriptEntry } from "../../ui/transcript";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const said = (speaker: string, text: string, timestamp?: string): TranscriptEntry =>
  timestamp === undefined ? { speakerId: speaker, speaker, text } : { timestamp, speakerId: speaker, speaker, text };

describe("the transcript parser", () => {
  it.each<[string, string, TranscriptEntry[]]>([
    ["a line without a speaker joins the entry before it", "[00:01] Alice: Bonjour\nComment ça va ?", [said("Alice", "Bonjour Comment ça va ?", "00:01")]],
    ["no speaker at all: one entry of the first speaker, its lines joined", "Bonjour\nà tous\n et bienvenue\n", [said("Intervenant 1", "Bonjour à tous et bienvenue")]],
    ["the speaker ends at the first colon", "Note: a: b", [said("Note", "a: b")]],
    ["one entry a line", "Alice: Bonjour\nBob : Salut\n[12:30]   Carole:Oui", [said("Alice", "Bonjour"), said("Bob", "Salut"), said("Carole", "Oui", "12:30")]],
    [
      "blank lines split; a part may run over lines",
      "[00:00:05] Alice: Bonjour,\nje commence.\n\n  \nBob: Merci.\n\nsans locuteur",
      [said("Alice", "Bonjour,\nje commence.", "00:00:05"), said("Bob", "Merci. sans locuteur")],
    ],
    ["a speaker needs words after the colon", "Alice:\nBob: oui", [said("Intervenant 1", "Alice:"), said("Bob", "oui")]],
    ["a time stamp without a speaker is no entry", "Alice: oui\n[00:02] puis plus rien", [said("Alice", "oui [00:02] puis plus rien")]],
    ["Windows line ends", "Alice: un\r\n\r\nBob: deux", [said("Alice", "un"), said("Bob", "deux")]],
    ["nothing", "  \n\n ", []],
  ])("%s", (_case, text, entries) => {
    expect(parseTranscriptText(text)).toEqual(entries);
  });
});

describe("the avatar colour", () => {
  it.each([
    [["user-42", "a@b.fr", "Marie"], "#3b82f6"],
    [["", "a@b.fr", "Marie"], "#8b5cf6"],
    [[null, null, "Marie Curie"], "#f97316"],
    [[null, "", ""], "#f97316"],
    [["u1"], "#06b6d4"],
    [["u2"], "#6366f1"],
  ] as const)("%j → %s", (identity, colour) => {
    expect(avatarColour(...identity)).toBe(colour);
    expect(avatarColour(...identity)).toBe(colour);
  });

  it('gives a member without id, e-mail or name the colour of "unknown"', () => {
    expect(avatarColour()).toBe(avatarColour("unknown"));
  });
});

describe("the shared elements", () => {
  let host: HTMLDivElement;
  let root: Root;
  beforeEach(() => {
    host = document.createElement("div");
    root = createRoot(host);
  });
  afterEach(() => act(() => root.unmount()));
  const show = (node: React.ReactNode) => act(() => root.render(node));

  it.each([
    ["acme", "A"],
    ["", "?"],
    ["émeraude", "É"],
  ])("shows the badge of %j without a logo as %j", (name, letter) => {
    show(<OrgLogoBadge name={name} />);
    const badge = host.querySelector('[role="img"]') as HTMLElement;
    expect(badge.textContent).toBe(letter);
    expect(badge.getAttribute("aria-label")).toBe(`Logo de ${name}`);
    expect(badge.style.background).toContain("#3b82f6");
  });

  it("sizes the badge's corners and letter from its size", () => {
    show(<OrgLogoBadge name="acme" size={100} brandColor="#112233" />);
    const badge = host.querySelector('[role="img"]') as HTMLElement;
    expect([badge.style.borderRadius, badge.style.fontSize, badge.style.background]).toEqual(["20px", "42px", "#112233"]);
    show(<OrgLogoBadge name="acme" size={20} />);
    expect([badge.style.borderRadius, badge.style.fontSize]).toEqual(["6px", "11px"]);
  });

  it("switches a badge whose logo fails to its letter for good", () => {
    show(<OrgLogoBadge name="acme" logoUrl="https://vantrel.app/acme.png" />);
    const image = host.querySelector("img") as HTMLImageElement;
    expect(image.src).toMatch(/^https:\/\/vantrel\.app\/acme\.png\?v=\d+$/);
    act(() => {
      image.dispatchEvent(new Event("error"));
    });
    expect(host.querySelector("img")).toBeNull();
    expect(host.textContent).toBe("A");
    show(<OrgLogoBadge name="acme" logoUrl="https://vantrel.app/autre.png" />);
    expect(host.querySelector("img")).toBeNull();
  });

  it("shows no logo from another site, and only a brand colour behind the letter", () => {
    show(<OrgLogoBadge name="acme" logoUrl="https://cdn.exemple.fr/acme.png" brandColor="#10b981" />);
    expect(host.querySelector("img")).toBeNull();
    expect(host.textContent).toBe("A");
    const badge = () => host.firstElementChild as HTMLElement;
    expect(badge().style.background).toBe("#10b981");
    for (const hostile of ["url(https://x.exemple.fr/a.png)", "red url(https://x.exemple.fr/a.png)", "#10b98", "image-set('https://x.exemple.fr/a.png' 1x)"]) {
      show(<OrgLogoBadge name="acme" brandColor={hostile} />);
      expect(badge().style.background, hostile).toBe("#3b82f6");
    }
    show(<OrgLogoBadge name="acme" brandColor="url(https://x.exemple.fr/a.png)" fallbackColor="var(--org-primary)" />);
    expect(badge().style.background).toBe("var(--org-primary)");
  });

  it("shows a member's photo, else the glyph at 65 % of the size", () => {
    show(<MemberAvatar userId="u1" photoUrl="https://api.vantrel.app/u1.jpg" size={40} />);
    expect(host.querySelector("img")?.getAttribute("src")).toMatch(/^https:\/\/api\.vantrel\.app\/u1\.jpg\?v=\d+$/);
    show(<MemberAvatar userId="u1" photoUrl="https://cdn.exemple.fr/u1.jpg" size={40} />);
    expect(host.querySelector("img")).toBeNull();
    show(<MemberAvatar userId="u1" size={40} />);
    const glyph = host.querySelector("svg");
    expect(glyph?.getAttribute("width")).toBe("26");
    expect((host.firstElementChild as HTMLElement).style.background).toContain("#06b6d4");
  });

  it("heads a page with the statistics, else the subtitle, else the title alone", () => {
    show(<PageSectionHeader icon={<span />} title="Mes réunions" subtitle="Toutes vos réunions" stats={<span>3 réunions</span>} />);
    expect(host.querySelector("h1")?.textContent).toBe("Mes réunions");
    expect(host.textContent).toBe("Mes réunions3 réunions");
    show(<PageSectionHeader icon={<span />} title="Mes réunions" subtitle="Toutes vos réunions" />);
    expect(host.textContent).toBe("Mes réunionsToutes vos réunions");
    show(<PageSectionHeader icon={<span />} title="Mes réunions" />);
    expect(host.textContent).toBe("Mes réunions");
  });
});
