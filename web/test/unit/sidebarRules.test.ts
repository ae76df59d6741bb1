import { readFileSync } from "node:fs";
import { join } from "node:path";

import { afterEach, describe, expect, it, vi } from "vitest";

import { checkCacheSize } from "../../frame/cacheSizeCheck";
import { micNoticeText } from "../../frame/micErrorNotice";
import { countLabel, currentEntry, displayName, hasExpiredConnection, isAdministrator, NAV_ENTRIES } from "../../frame/sidebarRules";
import { ADMINISTRATOR_SETTINGS, forgetAdministratorEmails, readAdministratorEmails } from "../../shell/settings";

describe("the current sidebar entry", () => {
  it.each([
    ["/", "dashboard"],
    ["/record", "dashboard"],
    ["/meetings", "meetings"],
    ["/meetings/42", "meetings"],
    ["/meetingsarchive", "meetings"],
    ["/dossiers", "dossiers"],
    ["/dossiers/7", "dossiers"],
    ["/dossiersx", "dashboard"],
    ["/templates", "templates"],
    ["/shares", "shares"],
    ["/dictionary", "dictionary"],
    ["/connections", "connections"],
    ["/profile", "profile"],
    ["/settings", "settings"],
    ["/settings/x", "dashboard"],
    ["/admin", "admin"],
    ["/admin/users/3", "admin"],
    ["/org/o1/admin", "dashboard"],
    ["/cgu", "dashboard"],
  ])("%s → %s", (path, entry) => {
    expect(currentEntry(path)).toBe(entry);
  });

  it("lists the six entries in their order", () => {
    expect(NAV_ENTRIES.map((entry) => [entry.label, entry.route])).toEqual([
      ["Enregistrer", "/"],
      ["Mes échanges", "/meetings"],
      ["Dossiers", "/dossiers"],
      ["Partages", "/shares"],
      ["Dictionnaire", "/dictionary"],
      ["Connexions", "/connections"],
    ]);
  });
});

describe("the administrator list", () => {
  const list = " Alice@Example.FR ,bob@example.fr,, ";
  it.each([
    ["alice@example.fr", true],
    ["ALICE@example.fr", true],
    ["bob@example.fr", true],
    ["carol@example.fr", false],
    ["", false],
    [null, false],
    ["alice@example.fr,bob@example.fr", false],
  ])("%s in the list: %s", (email, admin) => {
    expect(isAdministrator(email, list)).toBe(admin);
  });

  it("is empty as shipped, so nobody gets the back office", () => {
    const shipped = JSON.parse(readFileSync(join(import.meta.dirname, "../../public/settings.json"), "utf8")) as { administratorEmails: string };
    expect(shipped.administratorEmails).toBe("");
    expect(isAdministrator("alice@example.fr", shipped.administratorEmails)).toBe(false);
  });
});

describe("the administrator list of the page's settings file", () => {
  afterEach(forgetAdministratorEmails);

  it.each([
    ["the file's list", () => Promise.resolve(Response.json({ administratorEmails: " Alice@Example.FR " })), " Alice@Example.FR "],
    ["a missing file", () => Promise.resolve(new Response("absent", { status: 404 })), ""],
    ["a file that is not JSON", () => Promise.resolve(new Response("<html>", { status: 200 })), ""],
    ["a list that is not text", () => Promise.resolve(Response.json({ administratorEmails: ["alice@example.fr"] })), ""],
    ["an empty file", () => Promise.resolve(Response.json(null)), ""],
    ["a failed read", () => Promise.reject(new TypeError("Failed to fetch")), ""],
  ])("%s", async (_case, reply, expected) => {
    const read = vi.fn(reply);
    expect(await readAdministratorEmails(read)).toBe(expected);
    expect(await readAdministratorEmails(read)).toBe(expected);
    expect(read.mock.calls).toEqual([[ADMINISTRATOR_SETTINGS]]);
  });
});

describe("the marks and the names", () => {
  it.each([
    [0, "0"],
    [1, "1"],
    [99, "99"],
    [100, "99+"],
    [2500, "99+"],
  ])("a count of %d reads %s", (n, shown) => {
    expect(countLabel(n)).toBe(shown);
  });

  it.each([
    ["Marie Curie", "Marie", "marie@example.fr", "Marie Curie"],
    ["", "Marie", "marie@example.fr", "Marie"],
    [null, undefined, "marie@example.fr", "marie"],
    [null, undefined, undefined, ""],
  ])("profile %j, name %j, user %j → %j", (full, name, username, shown) => {
    expect(displayName(full, name, username)).toBe(shown);
  });

  it.each([
    [[], false],
    [[{ app_id: "slack", connected: true, expired: true }], true],
    [
      [
        { app_id: "slack", connected: true, expired: false },
        { app_id: "jira", connected: true, expired: true },
      ],
      true,
    ],
    [[{ app_id: "slack", connected: false, expired: true }], false],
    [[{ app_id: "slack", connected: true, expired: "true" }], false],
    [[{ app_id: "slack", connected: true, expired: 1 }], false],
    [[{ app_id: "slack", connected: true }], false],
  ])("connections %j mark an expired token: %s", (entries, expired) => {
    expect(hasExpiredConnection(entries)).toBe(expired);
  });
});

describe("the offline cache's size check", () => {
  it.each([
    [524_288_001, [60], ["info [cache LRU] taille 500.0MB > seuil 500MB → purge 3 meetings > 60j"]],
    [600 * 1024 * 1024, [60], ["info [cache LRU] taille 600.0MB > seuil 500MB → purge 3 meetings > 60j"]],
    [524_288_000, [], ["debug [cache LRU] taille 500.0MB"]],
    [1_572_864, [], ["debug [cache LRU] taille 1.5MB"]],
  ])("%d bytes", async (bytes, evicted, logged) => {
    const evictions: number[] = [];
    const lines: string[] = [];
    await checkCacheSize({
      size: () => Promise.resolve(bytes),
      evict: (days) => {
        evictions.push(days);
        return 3;
      },
      log: { debug: (m) => lines.push(`debug ${m}`), info: (m) => lines.push(`info ${m}`), warn: (m) => lines.push(`warn ${m}`) },
    });
    expect(evictions).toEqual(evicted);
    expect(lines).toEqual(logged);
  });

  it("a failed size read is logged as a warning and evicts nothing", async () => {
    const lines: string[] = [];
    let evicted = false;
    await checkCacheSize({
      size: () => Promise.reject(new Error("no IndexedDB")),
      evict: () => ((evicted = true), 0),
      log: { debug: () => undefined, info: () => undefined, warn: (m) => lines.push(m) },
    });
    expect([lines, evicted]).toEqual([["[cache LRU] check fail"], false]);
  });
});

describe("the microphone banner's text", () => {
  const slowed = "Écriture audio légèrement ralentie (disque ou charge système). L'enregistrement continue — libérez de l'espace disque si le message revient.";
  it.each([
    ["42 Fragments Audio perdus", slowed],
    ["dropped SAMPLES", slowed],
    ["Échec d'ÉCRITURE SUR DISQUE", slowed],
    ["Micro débranché", "Micro débranché"],
  ])("%s", (message, shown) => {
    expect(micNoticeText(message)).toBe(shown);
  });
});
