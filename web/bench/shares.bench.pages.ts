// "Mes partages" at scale, in Debian's Chromium against the stand-in backend
// (the page tests' world): a contact conversation holding 1,000 messages
// (the last 100 read at opening, 900 more arrived as server events) and 200
// meetings shared with that contact. Typing in the composer: the longest
// frame (animation-frame gaps and long tasks) and the time from each key to
// the paint that shows it. Prints its figures; a miss fails the run.
//
// Run in web/: `taskset -c 0,1 npm run bench:shares` (the caller pins the cores), after
// building program_asset_http_server and web_dist.

import { expect, it } from "vitest";

import { MockDesktop } from "../test/mock-bridge/desktop";
import { pageSuite } from "../test/pages/suite";
import { recordFrames, reportFrames, reportKeys, timeKeys } from "./frames";

const pages = pageSuite();
const standIn = () => pages.world().standIn;

const TOKEN = "t-marie";
const PAUL = "u-paul";
const MESSAGES = 1_000;
const READ_AT_OPENING = 100;
const CARDS = 200;
const FRAME_MS = 100;

const startedAt = Date.now() - 3 * 86_400_000;
const at = (index: number) => new Date(startedAt + index * 60_000).toISOString();
const uuid = (index: number) => `${index.toString(16).padStart(8, "0")}-0000-4000-8000-000000000000`;
const message = (index: number) => ({
  id: uuid(index),
  conversation_id: "conv-paul",
  sender_user_id: index % 3 === 0 ? "1" : PAUL,
  sender_name: index % 3 === 0 ? "Marie Curie" : "Paul Martin",
  message_type: "text",
  body: index % 7 === 0 ? `> Message ${index - 1}\n\nRéponse ${index} sur le budget et le calendrier.` : `Message ${index} : où en est le compte rendu du comité ?`,
  created_at: at(index * 2),
});

it("1,000 messages and 200 shared cards: typing in the composer", async () => {
  const stub = standIn();
  await stub.reset();
  await stub.setState({ users: { [TOKEN]: { id: 1, email: "marie@example.fr", is_admin: false } }, sse_tokens: ["sse-marie"] });
  const meetings = Array.from({ length: CARDS }, (_, index) => ({
    id: `m-${index}`,
    title: `Réunion partagée ${index}`,
    user_id: "1",
    created_at: at(index * 10),
    summary_status: "completed",
    transcript_status: "completed",
    duration_seconds: 1_200,
  }));
  await stub.post("/__page/meetings", { meetings });
  await stub.post("/__exchanges/state", { shared: [] });
  await stub.post("/__profile/state", {
    accounts: { [TOKEN]: { profile: { id: 1, email: "marie@example.fr", full_name: "Marie Curie" }, share_id: "MAR123", contacts: [] } },
  });
  await stub.post("/__orgs/state", {});
  const stored = Array.from({ length: MESSAGES }, (_, index) => message(index));
  await stub.post("/__shares/state", {
    conversations: [{ contact_user_id: PAUL, contact_name: "Paul Martin", contact_email: "paul@example.fr", contact_share_id: "PAU123", messages: stored.slice(0, READ_AT_OPENING) }],
    history: [
      {
        contact_user_id: PAUL,
        contact_name: "Paul Martin",
        shares: meetings.map((meeting, index) => ({ share_id: `s-${index}`, meeting_id: meeting.id, role: "reader", shared_at: at(index * 10 + 1) })),
      },
    ],
    received_folders: [],
  });

  const desktop = new MockDesktop();
  desktop.keepCredentials({ auth_token: TOKEN });
  desktop.answer("list_jobs", () => []);
  const { page } = await pages.open("/shares", { desktop });
  page.setDefaultTimeout(60_000);
  await page
    .getByRole("button", { name: /Paul Martin/ })
    .first()
    .click();
  const region = page.getByRole("region", { name: "Paul Martin" });
  await region
    .locator(".shares-meeting-card")
    .nth(CARDS - 1)
    .waitFor();
  await expect.poll(() => pages.requests().filter((r) => r.path === "/api/events/stream").length, { timeout: 30_000 }).toBeGreaterThanOrEqual(1);

  // The other 900 arrive as server events.
  for (const arriving of stored.slice(READ_AT_OPENING)) await stub.pushEvent({ type: "message.created", contact_user_id: PAUL, message: arriving });
  await expect.poll(() => region.locator(".shares-item").count(), { timeout: 120_000 }).toBe(MESSAGES + CARDS);
  await page.waitForTimeout(1_500);
  console.log(`bench: the conversation draws ${String(await region.locator(".shares-item").count())} items (${String(MESSAGES)} messages, ${String(CARDS)} cards)`);

  const field = region.getByRole("textbox", { name: "Écrire un message…" });
  await field.click();
  const typed = await timeKeys(field);
  const frames = await recordFrames(page);
  await field.pressSequentially("Je relis le compte rendu ce soir et je te dis.", { delay: 80 });
  await page.waitForTimeout(500);
  const shown = await frames.stop();
  const keys = await typed.stop();
  const worstFrame = reportFrames(`typing in the composer over ${String(MESSAGES + CARDS)} items`, shown, FRAME_MS);
  const worstKey = reportKeys("a key painted in the composer", keys, FRAME_MS);
  expect(keys.length).toBeGreaterThanOrEqual(40);
  expect(worstFrame).toBeLessThanOrEqual(FRAME_MS);
  expect(worstKey).toBeLessThanOrEqual(FRAME_MS);
}, 240_000);
