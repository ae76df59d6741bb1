import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { AdminDashboard } from "../../admin/AdminDashboard";
import { nextActiveIndex } from "../../admin/users/listboxKeys";
import { recordTexts } from "../../admin/users/texts";
import UserDetailsPage from "../../admin/users/UserDetailsPage";
import { creationProblem, creationRecord, EMPTY_CREATION, fetchAllUsers, notesToStore, pictureAddress, preselectedProvider, splitWords, successTone, type AdminUser } from "../../admin/users/users";
import { currentToasts, dismissToast } from "../../shell/toasts";
import { plural } from "../../ui/plural";
import { transcriptionProviderLabel } from "../../ui/transcriptionProviders";
import { installMockBridge, removeMockBridge } from "../mock-bridge/install";
import { buttonNamed, click, fakeAdminService, settle, showAt, typeInto, waitUntil, type Shown } from "./support/adminFake";
import { refused } from "./support/refusals";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const people = (count: number): AdminUser[] =>
  Array.from({ length: count }, (_, index) => ({ id: index + 1, email: `user${index + 1}@example.fr`, full_name: `User ${index + 1}`, is_active: true, transcription_provider: "assemblyai" }));

describe("the rules", () => {
  it.each([
    ["a, b;c\n\n  d  ", ["a", "b", "c", "d"]],
    ["Claire Dubois\nEBITDA, EBITDA ;  NDA", ["Claire Dubois", "EBITDA", "NDA"]],
    [" ,; \n ", []],
    ["one\r\ntwo", ["one", "two"]],
  ])("Word Boost %j gives %j", (text, words) => {
    expect(splitWords(text)).toEqual(words);
  });

  // key, active row (-1: none), rows, the row it moves to (null: not moved)
  it.each<[string, number, number, number | null]>([
    ["ArrowDown", -1, 10_000, 0],
    ["ArrowDown", 0, 10_000, 1],
    ["ArrowDown", 9_999, 10_000, 9_999],
    ["ArrowUp", -1, 10_000, 0],
    ["ArrowUp", 5, 10_000, 4],
    ["ArrowUp", 0, 10_000, 0],
    ["PageDown", -1, 10_000, 8],
    ["PageDown", 9_995, 10_000, 9_999],
    ["PageUp", 20, 10_000, 12],
    ["PageUp", 3, 10_000, 0],
    ["Home", 500, 10_000, 0],
    ["End", -1, 10_000, 9_999],
    ["End", 0, 1, 0],
    ["ArrowDown", -1, 0, null],
    ["a", 3, 10_000, null],
    ["Tab", 3, 10_000, null],
  ])("in a user list, %s from row %i of %i goes to %j", (key, from, count, next) => {
    expect(nextActiveIndex(key, from, count, 8)).toBe(next);
  });

  it.each<[string, Partial<typeof EMPTY_CREATION>, string | null]>([
    ["no e-mail", { email: "  " }, "L'email est requis"],
    ["no e-mail and no password without the credentials e-mail", { email: "", sendCredentialsEmail: false }, "L'email est requis"],
    ["no password without the credentials e-mail", { email: "a@b.fr", sendCredentialsEmail: false, password: "  " }, "Sans envoi d'email, un mot de passe est obligatoire"],
    ["no password with the credentials e-mail", { email: "a@b.fr" }, null],
    ["a password without the credentials e-mail", { email: "a@b.fr", sendCredentialsEmail: false, password: "s3cret" }, null],
  ])("creation with %s", (_name, fields, problem) => {
    expect(creationProblem({ ...EMPTY_CREATION, ...fields })).toBe(problem);
  });

  it("sends a trimmed, lower-cased e-mail and leaves out what is empty", () => {
    expect(creationRecord({ ...EMPTY_CREATION, email: "  Alice@Example.FR ", fullName: "  ", password: " pw " })).toEqual({
      email: "alice@example.fr",
      password: "pw",
      email_verified: true,
      is_active: true,
      send_credentials_email: true,
    });
    expect(creationRecord({ ...EMPTY_CREATION, email: "a@b.fr", fullName: " Alice ", organizationId: "o1", isActive: false })).toMatchObject({
      full_name: "Alice",
      organization_id: "o1",
      is_active: false,
    });
  });

  it.each([
    ["https://api.vantrel.app/a.png", "https://api.vantrel.app/a.png"],
    ["/uploads/a.png", "https://vantrel.app/uploads/a.png"],
    ["uploads/a.png", "https://vantrel.app/uploads/a.png"],
    // A picture on another site is not shown.
    ["https://cdn.example.fr/a.png", null],
    ["http://x/a.png", null],
    ["", null],
    [null, null],
  ])("the picture %s is at %s", (address, shown) => {
    expect(pictureAddress(address)).toBe(shown);
  });

  it.each([
    [0, [[1, 10_000]]],
    [10_000, [[1, 10_000]]],
    [
      10_001,
      [
        [1, 10_000],
        [2, 10_000],
      ],
    ],
    [
      25_000,
      [
        [1, 10_000],
        [2, 10_000],
        [3, 10_000],
      ],
    ],
  ])("%s users are read as %j", async (total, requests) => {
    const asked: number[][] = [];
    const all = await fetchAllUsers((page, limit) => {
      asked.push([page, limit]);
      const count = Math.max(0, Math.min(limit, total - (page - 1) * limit));
      return Promise.resolve({ users: people(count), pagination: { total } });
    });
    expect(asked).toEqual(requests);
    expect(all).toHaveLength(total);
  });

  it.each([
    [89.9, "warning"],
    [90, "success"],
    [70, "warning"],
    [69.9, "danger"],
    [null, null],
  ])("a success rate of %s has the tone %s", (rate, tone) => {
    expect(successTone(rate)).toBe(tone);
  });

  it.each([
    ["   \n ", null],
    ["", null],
    [" a note ", " a note "],
  ])("notes %j are stored as %j", (text, stored) => {
    expect(notesToStore(text)).toBe(stored);
  });

  it.each([
    [0, "Données partielles (0 section en erreur)"],
    [1, "Données partielles (1 section en erreur)"],
    [2, "Données partielles (2 sections en erreur)"],
  ])("the plural ending for %s", (count, text) => {
    expect(recordTexts.partial(count, plural(count, "", "s"))).toBe(text);
  });

  it.each([
    ["whisperx", "whisperx", "assemblyai"],
    [null, "AssemblyAI", "assemblyai"],
    ["voxtral", "Voxtral (Mistral AI)", "voxtral"],
  ])("a stored provider %s shows %s and preselects %s", (stored, label, chosen) => {
    expect(transcriptionProviderLabel(stored)).toBe(label);
    expect(preselectedProvider(stored)).toBe(chosen);
  });
});

describe("the users tab", () => {
  let shown: Shown | undefined;
  beforeEach(() => {
    for (const toast of currentToasts()) dismissToast(toast.id);
    installMockBridge();
    // The user lists draw the rows their height shows: give them the
    // browser's height (happy-dom lays nothing out).
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.getAttribute("role") === "listbox" ? 306 : 0;
    });
  });
  afterEach(() => {
    shown?.unmount();
    shown = undefined;
    vi.useRealTimers();
    vi.restoreAllMocks();
    removeMockBridge();
  });

  const field = (label: string) => shown?.host.querySelector<HTMLInputElement>(`[aria-label="${label}"]`) ?? null;
  const toastTexts = () => currentToasts().map((toast) => `${toast.title}: ${toast.description ?? ""}`);

  it("the search is sent once, 500 ms after the last key, for page 1", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
    const fake = fakeAdminService(people(120));
    shown = await showAt(<AdminDashboard service={fake.service} />, "/admin");
    await click(buttonNamed(shown.host, "Page suivante"));
    expect(fake.named("usersPage").at(-1)?.args.slice(0, 3)).toEqual([2, 50, undefined]);
    const before = fake.named("usersPage").length;
    const search = field("Rechercher un utilisateur");
    if (!search) throw new Error("no search field");
    for (const text of ["a", "al", "ali", "alic", "alice"]) {
      await act(async () => {
        typeInto(search, text);
        vi.advanceTimersByTime(200);
        await Promise.resolve();
      });
    }
    expect(fake.named("usersPage")).toHaveLength(before);
    await act(async () => {
      vi.advanceTimersByTime(299);
      await Promise.resolve();
    });
    expect(fake.named("usersPage")).toHaveLength(before);
    await act(async () => {
      vi.advanceTimersByTime(1);
      await Promise.resolve();
    });
    await settle();
    expect(
      fake
        .named("usersPage")
        .slice(before)
        .map((call) => call.args.slice(0, 3)),
    ).toEqual([[1, 50, "alice"]]);
  });

  it("creation without a password and without the credentials e-mail is refused before any request", async () => {
    const fake = fakeAdminService(people(3));
    shown = await showAt(<AdminDashboard service={fake.service} />, "/admin");
    await click(buttonNamed(shown.host, "Créer utilisateur"));
    const dialog = document.querySelector('[role="dialog"]');
    if (!dialog) throw new Error("no dialog");
    const inputs = dialog.querySelectorAll<HTMLInputElement>("input");
    await act(async () => {
      typeInto(inputs[0] as HTMLInputElement, "new@example.fr");
      await Promise.resolve();
    });
    const sendBox = [...dialog.querySelectorAll("label")].find((label) => label.textContent.includes("Envoyer identifiants par email"))?.querySelector("input");
    if (!sendBox) throw new Error("no credentials box");
    await click(sendBox);
    expect(dialog.querySelector('input[type="password"]')?.getAttribute("placeholder")).toBe("Obligatoire si pas d'email");
    await click(buttonNamed(dialog, "Créer l'utilisateur"));
    expect(dialog.textContent).toContain("Sans envoi d'email, un mot de passe est obligatoire");
    expect(fake.named("createUser")).toEqual([]);
  });

  it("a 6 MB photo is refused at once and the account is still created without it", async () => {
    const fake = fakeAdminService(people(3));
    shown = await showAt(<AdminDashboard service={fake.service} />, "/admin");
    await click(buttonNamed(shown.host, "Créer utilisateur"));
    const dialog = document.querySelector('[role="dialog"]');
    if (!dialog) throw new Error("no dialog");
    const email = dialog.querySelector<HTMLInputElement>('input[type="email"]');
    const file = dialog.querySelector<HTMLInputElement>('input[type="file"]');
    if (!email || !file) throw new Error("no fields");
    await act(async () => {
      typeInto(email, "New@Example.fr");
      Object.defineProperty(file, "files", { value: [new File([new Uint8Array(6_000_000)], "big.png", { type: "image/png" })], configurable: true });
      file.dispatchEvent(new Event("change", { bubbles: true }));
      await Promise.resolve();
    });
    expect(toastTexts()).toContain("Image trop volumineuse: Taille maximum : 5 Mo (comme pour le profil utilisateur).");
    expect(dialog.textContent).not.toContain("big.png");
    await click(buttonNamed(dialog, "Créer l'utilisateur"));
    await settle();
    expect(fake.named("createUser").map((call) => call.args[0])).toEqual([{ email: "new@example.fr", email_verified: true, is_active: true, send_credentials_email: true }]);
    expect(fake.named("uploadPicture")).toEqual([]);
    expect(toastTexts()).toContain("Succès: Utilisateur créé. Un email avec identifiants a été envoyé.");
  });

  it("a photo that fails after the account was made warns, and the success says nothing of the photo", async () => {
    const fake = fakeAdminService(people(3), { uploadPicture: () => Promise.reject(new Error("down")) });
    shown = await showAt(<AdminDashboard service={fake.service} />, "/admin");
    await click(buttonNamed(shown.host, "Créer utilisateur"));
    const dialog = document.querySelector('[role="dialog"]');
    const email = dialog?.querySelector<HTMLInputElement>('input[type="email"]');
    const file = dialog?.querySelector<HTMLInputElement>('input[type="file"]');
    if (!dialog || !email || !file) throw new Error("no fields");
    const box = [...dialog.querySelectorAll("label")].find((label) => label.textContent.includes("Envoyer identifiants"))?.querySelector("input");
    await act(async () => {
      typeInto(email, "n@e.fr");
      Object.defineProperty(file, "files", { value: [new File([new Uint8Array(10)], "small.png", { type: "image/png" })], configurable: true });
      file.dispatchEvent(new Event("change", { bubbles: true }));
      await Promise.resolve();
    });
    if (box) await click(box);
    const password = dialog.querySelector<HTMLInputElement>('input[type="password"]');
    if (password)
      await act(async () => {
        typeInto(password, "pw");
        await Promise.resolve();
      });
    await click(buttonNamed(dialog, "Créer l'utilisateur"));
    await settle();
    expect(fake.named("uploadPicture").map((call) => call.args[0])).toEqual([99]);
    expect(toastTexts()).toEqual(expect.arrayContaining([expect.stringMatching(/^Photo non enregistrée: Le compte a été créé/), "Succès: Utilisateur créé avec succès"]));
  });

  it("answering no to the deletion deletes nothing; yes deletes and reloads", async () => {
    const fake = fakeAdminService(people(2));
    shown = await showAt(<AdminDashboard service={fake.service} />, "/admin");
    const rows = shown.host.querySelectorAll("tbody tr");
    await click(buttonNamed(rows[0] as Element, "Supprimer"));
    const ask = document.querySelector('[role="alertdialog"]');
    expect(ask?.textContent).toContain("Êtes-vous sûr de vouloir supprimer définitivement l'utilisateur User 1 ?");
    await click(buttonNamed(ask as Element, "Annuler"));
    expect(fake.named("deleteUser")).toEqual([]);
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();
    await click(buttonNamed(rows[1] as Element, "Supprimer"));
    const reads = fake.named("usersPage").length;
    await click(buttonNamed(document.querySelector('[role="alertdialog"]') as Element, "Supprimer définitivement"));
    expect(fake.named("deleteUser").map((call) => call.args[0])).toEqual([2]);
    expect(fake.named("usersPage").length).toBe(reads + 1);
    expect(toastTexts()).toContain("Succès: Utilisateur supprimé avec succès");
  });

  it.each([
    ["7", ["Bob (bob@example.fr) - [whisperx]"], "bob@example.fr", "whisperx", "AssemblyAI"],
    ["8", ["carol@example.fr - [Voxtral]"], "carol@example.fr", "voxtral", "Voxtral (Mistral AI)"],
    ["404", [], "", null, null],
  ])("the address naming the user %s selects %j in the transcription sub-tab once every user is loaded", async (id, selected, search, raw, pressed) => {
    const users: AdminUser[] = [
      { id: 7, email: "bob@example.fr", full_name: "Bob", transcription_provider: "whisperx" },
      { id: 8, email: "carol@example.fr", transcription_provider: "voxtral" },
    ];
    const fake = fakeAdminService(users);
    shown = await showAt(<AdminDashboard service={fake.service} />, `/admin?tab=actions&subtab=transcription&user=${id}`);
    await waitUntil(() => shown?.host.querySelector("#admin-transcription-user") !== null);
    await settle();
    expect(fake.named("usersPage").some((call) => call.args[1] === 10_000)).toBe(true);
    const chosenRows = [...shown.host.querySelectorAll('#admin-transcription-user [role="option"][aria-selected="true"]')].map((row) => row.textContent);
    expect(chosenRows).toEqual(selected);
    expect(shown.host.querySelector<HTMLInputElement>("#admin-transcription-search")?.value).toBe(search);
    if (raw)
      expect(shown.host.textContent).toContain(
        `Provider actuel de ${users.find((user) => String(user.id) === id)?.full_name ?? users.find((user) => String(user.id) === id)?.email ?? ""} ${raw === "whisperx" ? "whisperx" : "Voxtral (Mistral AI)"}`,
      );
    const chosen = [...shown.host.querySelectorAll('.admin-provider[aria-pressed="true"]')].map((button) => button.querySelector("strong")?.textContent);
    expect(chosen).toEqual(pressed ? [pressed] : []);
    expect(shown.router.state.location.search).toContain("tab=actions");
  });

  it("Word Boost sends each word once to the chosen users, and refuses to send without a word", async () => {
    const fake = fakeAdminService(people(3));
    shown = await showAt(<AdminDashboard service={fake.service} />, "/admin?tab=actions&subtab=word_boost&user=2");
    await waitUntil(() => shown?.host.querySelector("textarea") !== null);
    await settle();
    const area = shown.host.querySelector("textarea");
    if (!area) throw new Error("no words field");
    await click(buttonNamed(shown.host, "Attribuer"));
    expect(shown.host.textContent).toContain("Veuillez entrer au moins un mot");
    await act(async () => {
      typeInto(area, " NDA, EBITDA;\n\nNDA ");
      await Promise.resolve();
    });
    expect(shown.host.textContent).toContain("1 sélectionné(s) sur 1");
    await click(buttonNamed(shown.host, "Attribuer"));
    expect(fake.named("assignWords").map((call) => call.args)).toEqual([[["NDA", "EBITDA"], [2]]]);
  });
});

describe("the record page", () => {
  let shown: Shown | undefined;
  beforeEach(() => installMockBridge());
  afterEach(() => {
    shown?.unmount();
    shown = undefined;
    removeMockBridge();
  });

  it.each([
    [89.9, "89.9%", "warning"],
    [null, "—", null],
  ])("a success rate of %s reads %s", async (rate, text, tone) => {
    const fake = fakeAdminService([], { usageStats: () => Promise.resolve({ meetings: { total: 10, completed: 8, failed: 1, success_rate_percent: rate } }) });
    shown = await showAt(<UserDetailsPage userId="5" service={fake.service} />, "/admin/users/5", "/admin/users/:userId");
    const card = [...shown.host.querySelectorAll(".admin-figure")].find((figure) => figure.textContent.startsWith("Taux succès"));
    expect(card?.querySelector(".admin-figure__value")?.textContent).toBe(text);
    expect(card?.getAttribute("data-tone") ?? null).toBe(tone);
  });

  it.each<[string, () => Promise<never>, string]>([
    ["a 404 saying Not Found", () => refused(404, { detail: "Not Found" }), "Utilisateur non trouvé"],
    ["a 404 with another detail", () => refused(404, { detail: "User not found" }), "Utilisateur non trouvé"],
    ["a 404 without a body", () => refused(404, null), "Utilisateur non trouvé"],
    ["a 422 saying Not Found", () => refused(422, { detail: "Not Found" }), "Utilisateur non trouvé"],
    ["a 500", () => refused(500, { detail: "boom" }), "Erreur lors du chargement des détails utilisateur"],
    ["another failure", () => Promise.reject(new Error("boom")), "Erreur lors du chargement des détails utilisateur"],
  ])("a failed read (%s) says its text", async (_name, userDetails, text) => {
    const fake = fakeAdminService([], { userDetails });
    shown = await showAt(<UserDetailsPage userId="5" service={fake.service} />, "/admin/users/5", "/admin/users/:userId");
    expect(shown.host.querySelector('[role="alert"]')?.textContent).toBe(text);
  });

  it("notes of blanks are stored as null, and the field takes 20,000 characters and no more", async () => {
    const fake = fakeAdminService([], { userDetails: () => Promise.resolve({ user: { id: 5, email: "a@b.fr", admin_notes: "old" } }) });
    shown = await showAt(<UserDetailsPage userId="5" service={fake.service} />, "/admin/users/5", "/admin/users/:userId");
    const area = shown.host.querySelector<HTMLTextAreaElement>("#admin-notes");
    if (!area) throw new Error("no notes");
    expect(area.maxLength).toBe(20_000);
    await act(async () => {
      typeInto(area, "x".repeat(20_005));
      await Promise.resolve();
    });
    expect(shown.host.textContent).toContain("20000 / 20000");
    await act(async () => {
      typeInto(area, "   \n ");
      await Promise.resolve();
    });
    await click(buttonNamed(shown.host, "Enregistrer les notes"));
    expect(fake.named("saveNotes").map((call) => call.args)).toEqual([["5", null]]);
    expect(fake.named("userDetails")).toHaveLength(2);
  });

  it("the back link returns where the record was opened from, inside the back office only", async () => {
    const fake = fakeAdminService([]);
    shown = await showAt(<UserDetailsPage userId="5" service={fake.service} />, "/admin/users/5", "/admin/users/:userId");
    expect(shown.host.querySelector("a")?.getAttribute("href")).toBe("/admin");
    await act(async () => {
      await shown?.router.navigate("/admin/users/5", { state: { from: "/admin?tab=activity" } });
    });
    await settle();
    expect(shown.host.querySelector("a")?.getAttribute("href")).toBe("/admin?tab=activity");
  });
});
