import { afterEach, beforeEach, expect, it, vi } from "vitest";

import { exportSummaryPdf, exportTranscriptMarkdown } from "../../data/exports";
import { isSaveDialogOpen, saveDialogFilter, saveFile } from "../../shell/fileSave";
import { installMockBridge, removeMockBridge, type InstalledBridge } from "../mock-bridge/install";

let bridge: InstalledBridge;
beforeEach(() => {
  bridge = installMockBridge();
  bridge.desktop.answer("plugin:fs|write_file", () => null);
});
afterEach(() => removeMockBridge());

const entries = [{ speaker: "Léa", text: "Bonjour à tous", timestamp: "00:01" }];
const errorsLogged = () => bridge.desktop.callsOf("log_write").filter((call) => call.args.level === "ERROR");

it.each([
  ["pdf", "Document PDF", "pdf"],
  ["docx", "Document Word", "docx"],
  ["markdown", "Document Markdown", "md"],
  ["xlsx", "Classeur Excel", "xlsx"],
  ["odt", "Fichier texte", "txt"],
])("kind %s: the dialog's filter is %s (.%s)", (kind, name, extension) => {
  expect(saveDialogFilter(kind)).toEqual({ name, extensions: [extension] });
});

it("the chosen path gets the bytes as their Base64 text", async () => {
  bridge.desktop.answer("plugin:dialog|save", () => "/home/lea/Documents/a.txt");
  await saveFile("é!", "a.txt", "txt");
  expect(bridge.desktop.callsOf("plugin:dialog|save")[0]?.args).toEqual({
    options: { defaultPath: "a.txt", filters: [{ name: "Fichier texte", extensions: ["txt"] }] },
  });
  expect(bridge.desktop.callsOf("plugin:fs|write_file")[0]?.args).toEqual({
    path: "/home/lea/Documents/a.txt",
    data: "w6kh",
  });
});

it("a cancelled dialog writes nothing, logs nothing and ends the export silently", async () => {
  bridge.desktop.answer("plugin:dialog|save", () => null);
  await expect(saveFile("x", "a.txt", "txt")).rejects.toThrow("Sauvegarde annulée");
  expect(await exportTranscriptMarkdown({ entries, meetingName: "Point", meetingDate: "12/03/2026" })).toEqual({ kind: "cancelled" });
  expect(bridge.desktop.callsOf("plugin:fs|write_file")).toEqual([]);
  expect(errorsLogged()).toEqual([]);
});

it("a refused write is logged and reported as the export's failure", async () => {
  bridge.desktop.answer("plugin:dialog|save", () => "/etc/passwd");
  bridge.desktop.answer("plugin:fs|write_file", () => {
    throw new Error("forbidden path: /etc/passwd");
  });
  expect(await exportTranscriptMarkdown({ entries, meetingName: "Point", meetingDate: "12/03/2026" })).toEqual({
    kind: "failed",
    message: "Erreur lors de l'exportation: forbidden path: /etc/passwd",
  });
  expect(
    errorsLogged()
      .map((call) => call.args.message)
      .join("\n"),
  ).toContain("forbidden path: /etc/passwd");
  bridge.desktop.answer("plugin:dialog|save", () => "/tmp/x.pdf");
  expect(await exportSummaryPdf({ summaryText: "# T\ntexte", meetingName: "Point" })).toEqual({
    kind: "failed",
    message: "Erreur lors de l'export",
  });
});

it.each([["```\n```"], ["   "], ["```markdown\n\n```"]])("the summary %j is reported empty before any dialog", async (summaryText) => {
  expect(await exportSummaryPdf({ summaryText, meetingName: "Point" })).toEqual({
    kind: "failed",
    message: "Le compte rendu est vide",
  });
  expect(bridge.desktop.callsOf("plugin:dialog|save")).toEqual([]);
});

it("a transcript export saves a Markdown file under the transcript's name", async () => {
  bridge.desktop.answer("plugin:dialog|save", ({ options }) => `/tmp/${(options as { defaultPath: string }).defaultPath}`);
  const outcome = await exportTranscriptMarkdown({ entries, meetingName: "Point d'équipe", meetingDate: "12/03/2026" });
  expect(outcome).toEqual({ kind: "saved", message: "La transcription a été exportée au format Markdown" });
  const write = bridge.desktop.callsOf("plugin:fs|write_file")[0]?.args as { path: string; data: string };
  expect(write.path).toMatch(/^\/tmp\/Transcription_Point_d_équipe_\d{4}-\d\d-\d\d\.md$/);
  expect(Buffer.from(write.data, "base64").toString("utf8")).toBe("# Transcription - Point d'équipe\n\nDate: 12/03/2026\n\n---\n\n**Léa (00:01):** Bonjour à tous\n\n");
});

it.each([
  ["a chosen path", () => "/home/lea/a.txt"],
  ["a cancel", () => null],
  [
    "a refusal",
    () => {
      throw new Error("GTK");
    },
  ],
])("the save dialog reads as open until it answers, with %s", async (_name, answer) => {
  let release!: () => void;
  const answered = new Promise<void>((resolve) => (release = resolve));
  bridge.desktop.answer("plugin:dialog|save", async () => {
    await answered;
    return answer();
  });
  expect(isSaveDialogOpen()).toBe(false);
  const saving = saveFile("x", "a.txt", "txt").catch(() => undefined);
  await Promise.resolve();
  expect(isSaveDialogOpen()).toBe(true);
  release();
  await saving;
  expect(isSaveDialogOpen()).toBe(false);
});

const MARKDOWN = "# Transcription - Point d'équipe\n\nDate: 12/03/2026\n\n---\n\n**Léa (00:01):** Bonjour à tous\n\n";

it("in a browser, the transcript's Markdown file is downloaded as UTF-8 Markdown", async () => {
  removeMockBridge();
  const downloaded: Blob[] = [];
  vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
    downloaded.push(blob as Blob);
    return "blob:transcription";
  });
  vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => undefined);
  const names: string[] = [];
  vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
    names.push(this.download);
  });
  try {
    expect(await exportTranscriptMarkdown({ entries, meetingName: "Point d'équipe", meetingDate: "12/03/2026" })).toEqual({
      kind: "saved",
      message: "La transcription a été exportée au format Markdown",
    });
    expect(names).toEqual([expect.stringMatching(/^Transcription_Point_d_équipe_\d{4}-\d\d-\d\d\.md$/)]);
    expect(downloaded.map((blob) => blob.type)).toEqual(["text/markdown;charset=utf-8"]);
    expect(await downloaded[0]?.text()).toBe(MARKDOWN);
  } finally {
    vi.restoreAllMocks();
  }
});

it("in a browser with the save picker, it is offered as Markdown and written with its encoding", async () => {
  removeMockBridge();
  const offered: { suggestedName: string; types: unknown }[] = [];
  const written: Blob[] = [];
  const picker = (options: { suggestedName: string; types: unknown }) => {
    offered.push(options);
    return Promise.resolve({
      createWritable: () => Promise.resolve({ write: (blob: Blob) => Promise.resolve(void written.push(blob)), close: () => Promise.resolve() }),
    });
  };
  Object.assign(window, { showSaveFilePicker: picker });
  try {
    expect((await exportTranscriptMarkdown({ entries, meetingName: "Point", meetingDate: "12/03/2026" })).kind).toBe("saved");
    expect(offered.map((options) => options.types)).toEqual([[{ description: "Document Markdown", accept: { "text/markdown": [".md"] } }]]);
    expect(offered[0]?.suggestedName).toMatch(/^Transcription_Point_\d{4}-\d\d-\d\d\.md$/);
    expect(written.map((blob) => blob.type)).toEqual(["text/markdown;charset=utf-8"]);
  } finally {
    Reflect.deleteProperty(window, "showSaveFilePicker");
  }
});
