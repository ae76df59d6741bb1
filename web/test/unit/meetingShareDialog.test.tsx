import { act, useEffect, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, expect, it, vi } from "vitest";

import type { Contact } from "../../data";
import { MeetingShareDialog, RESET_AFTER_CLOSE_MS, type MeetingShareDialogProps } from "../../meetings/MeetingShareDialog";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLDivElement;
// The harness's own setter, handed out once it rendered.
const opener: { set: (open: boolean) => void } = { set: () => undefined };
const setOpen = (open: boolean) => opener.set(open);

beforeEach(() => {
  vi.useFakeTimers();
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.useRealTimers();
});

const CONTACTS: Contact[] = [
  { id: "c1", contact_name: "Claire Dupont", contact_share_id: "CLR123", contact_profile_picture: "https://api.vantrel.app/media/claire.png" },
  { id: "c2", contact_name: "marc", contact_share_id: "MRC456" },
];

function Harness(props: Partial<MeetingShareDialogProps>) {
  const [open, changeOpen] = useState(true);
  useEffect(() => {
    opener.set = changeOpen;
  }, []);
  return <MeetingShareDialog open={open} onOpenChange={changeOpen} meetingTitle="Point budget" contacts={CONTACTS} onShare={() => Promise.resolve()} {...props} />;
}

const q = (selector: string) => document.body.querySelector<HTMLElement>(selector);
const buttonNamed = (name: string | RegExp) => [...document.body.querySelectorAll("button")].find((b) => (typeof name === "string" ? b.textContent === name : name.test(b.textContent ?? "")));
const shareButton = () => buttonNamed(/^Partager/) as HTMLButtonElement;
const disabledOf = (name: string) => (buttonNamed(name) as HTMLButtonElement).disabled;

function type(text: string) {
  const field = document.body.querySelector('input[placeholder="Entrer un Share ID..."]') as HTMLInputElement;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value");
  act(() => {
    setter?.set?.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
  act(() => {
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
  });
}

const click = (element: Element | null | undefined) => {
  act(() => (element as HTMLElement).click());
};
const chips = () => [...document.body.querySelectorAll(".share-chips li")].map((li) => li.firstChild?.textContent);

it("adds a share id once, not for a ticked contact, and shares ticked contacts then chips with the role and flag", async () => {
  const shared = vi.fn(() => Promise.resolve());
  act(() => root.render(<Harness onShare={shared} />));
  type(" AB12 ");
  type("AB12");
  click(document.body.querySelectorAll<HTMLInputElement>('.share-contacts input[type="checkbox"]')[1]);
  type("MRC456");
  expect(chips()).toEqual(["AB12"]);
  expect(shareButton().textContent).toBe("Partager (2)");
  click(buttonNamed("Éditeur"));
  expect(document.body.textContent).toContain("Peut modifier la synthèse et re-partager");
  click(q('input[role="switch"]'));
  await act(() => {
    shareButton().click();
    return Promise.resolve();
  });
  expect(shared).toHaveBeenCalledWith(["MRC456", "AB12"], { role: "editor", includeTranscript: true });
  expect(q('[role="dialog"]')).toBeNull();
});

it("blocks a reader share without summary before any call; the editor role lifts the block", () => {
  const shared = vi.fn(() => Promise.resolve());
  act(() => root.render(<Harness onShare={shared} hasSummary={false} />));
  type("AB12");
  expect(q('[role="alert"]')?.textContent).toContain("Impossible de partager");
  expect(shareButton().disabled).toBe(true);
  click(shareButton());
  expect(shared).not.toHaveBeenCalled();
  click(buttonNamed("Éditeur"));
  expect(q('[role="alert"]')).toBeNull();
  expect(shareButton().disabled).toBe(false);
});

it("with a reader's cap, the editor role cannot be chosen and the help line says so", () => {
  act(() => root.render(<Harness maxRole="reader" hasSummary={false} />));
  expect(disabledOf("Éditeur")).toBe(true);
  expect(document.body.textContent).toContain("Vous êtes lecteur : vous ne pouvez partager qu'en mode lecteur");
  type("AB12");
  expect(shareButton().disabled).toBe(true);
});

it("a failed share keeps the dialog open as it was", async () => {
  act(() => root.render(<Harness onShare={() => Promise.reject(new Error("refusé"))} />));
  type("AB12");
  await act(() => {
    shareButton().click();
    return Promise.resolve();
  });
  expect(q('[role="dialog"]')).not.toBeNull();
  expect(chips()).toEqual(["AB12"]);
  expect(shareButton().disabled).toBe(false);
});

it("a contact whose picture fails shows its initial; the whole state is reset 200 ms after closing", () => {
  act(() => root.render(<Harness />));
  act(() => {
    q(".share-contacts img")?.dispatchEvent(new Event("error"));
  });
  expect(q(".share-contacts img")).toBeNull();
  expect(q(".share-initial")?.textContent).toBe("C");
  type("AB12");
  act(() => setOpen(false));
  act(() => {
    vi.advanceTimersByTime(RESET_AFTER_CLOSE_MS - 50);
  });
  act(() => setOpen(true));
  // Reopened within 200 ms: the previous state may still show.
  expect(chips()).toEqual(["AB12"]);
  act(() => setOpen(false));
  act(() => {
    vi.advanceTimersByTime(RESET_AFTER_CLOSE_MS);
  });
  act(() => setOpen(true));
  expect(chips()).toEqual([]);
  expect(q(".share-contacts img")).not.toBeNull();
});
