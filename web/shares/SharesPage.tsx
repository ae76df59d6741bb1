// "Mes partages": one conversation per person the user shares with, and one
// group conversation per organisation of the user. The side panel lists
// them; the open one shows its messages and the meetings and folders shared
// either way. New messages arrive by server event and by a read every 3 s;
// each shows once. The "+" of a conversation opens the share wizard, and a
// meeting card opens the meeting detail over the page.

import { lazy, Suspense, useCallback, useEffect, useMemo, useState } from "react";

import {
  badgeText,
  conversationService,
  idText,
  meetingService,
  organizationService,
  shareService,
  useDataStore,
  type Contact,
  type Conversation,
  type ConversationMessage,
  type Meeting,
  type Organization,
  type OrganizationMeeting,
  type OrganizationMember,
  type ReceivedFolderShare,
  type ShareHistoryItem,
} from "../data";
import { loadMeetingDetailHost } from "../meetings";
import { preloadImages } from "../shell/imageCache";
import { formatImageUrl } from "../shell/imageUrls";
import { useNotification } from "../shell/NotificationProvider";
import { pageLogger } from "../shell/pageLogger";
import { useRouteContext } from "../shell/routeContext";
import { useServerEvents } from "../shell/useServerEvents";
import { ConfirmationDialog } from "../ui/ConfirmationDialog";
import { PageSectionHeader } from "../ui/PageSectionHeader";
import { ReadFailed } from "../ui/ReadFailed";
import { VantrelAvatar } from "../ui/VantrelAvatar";
import { ContactConversation, contactIdOf } from "./ContactConversation";
import { EmptyList } from "./EmptyList";
import { OrgConversation, OrgLogo } from "./OrgConversation";
import { OrgMembersDialog } from "./OrgMembersDialog";
import { sharesDetailRules } from "./shareDetailRules";
import { buildConversationList, raiseInboxEntry, relativeTime, type InboxEntry } from "./shareInbox";
import { sharePictureAddresses } from "./sharePictures";
import type { TimelineItem } from "./shareTimeline";
import { ShareWizard } from "./ShareWizard";
import type { ShareTarget } from "./shareWizardRules";
import { orgTexts, sharesTexts as T } from "./texts";
import "./shares.css";

const MeetingDetailHost = lazy(() => loadMeetingDetailHost().then((module) => ({ default: module.MeetingDetailHost })));

export { CONVERSATION_POLL_MS } from "./ContactConversation";
export const ORGS_COLLAPSED_KEY = "shares_orgs_collapsed";
const MAIN_SKELETON_ROWS = 5;
const PANEL_SKELETON_ROWS = 4;
const PREVIEW_LENGTH = 120;

const isNotAuthenticated = (reason: unknown) => {
  const failure = reason as { detail?: unknown; message?: unknown } | null;
  return failure?.detail === "Not authenticated" || failure?.message === "Not authenticated";
};

const readCollapsed = () => {
  try {
    return localStorage.getItem(ORGS_COLLAPSED_KEY) === "1";
  } catch {
    return false;
  }
};

export default function SharesPage() {
  const notify = useNotification();
  const { currentUser, isMobile } = useRouteContext();
  const currentUserId = currentUser ? String(currentUser.id) : null;
  const contacts = useDataStore((state) => state.contacts);
  const sharedMeetings = useDataStore((state) => state.sharedMeetings);
  const meetings = useDataStore((state) => state.meetings);
  const [history, setHistory] = useState<ShareHistoryItem[]>([]);
  const [receivedFolders, setReceivedFolders] = useState<ReceivedFolderShare[]>([]);
  const [inbox, setInbox] = useState<Conversation[]>([]);
  const [loading, setLoading] = useState(true);
  // Whether the last full read of the list's sources had a failure.
  const [readFailed, setReadFailed] = useState(false);
  const [search, setSearch] = useState("");
  const [openId, setOpenId] = useState<string | null>(null);

  const readHistory = useCallback(async () => {
    try {
      setHistory(await shareService.getShareHistory());
    } catch {
      // Logged by the service; the history shown stays.
    }
  }, []);

  const readInbox = useCallback(async () => {
    try {
      setInbox(await conversationService.listConversations());
    } catch (failure) {
      pageLogger.error("[shares] inbox read failed:", failure);
    }
  }, []);

  // Every source of the list read again (contacts and shared meetings forced).
  const reloadSharing = useCallback(() => {
    const store = useDataStore.getState();
    void store.fetchContacts(true).catch(() => undefined);
    void store.fetchSharedMeetings(true).catch(() => undefined);
    void readHistory();
    void shareService.getReceivedFolderShares().then(setReceivedFolders);
    void readInbox();
  }, [readHistory, readInbox]);

  // The five sources of the list, read together; `force` reads the store's
  // again even when fresh. The store keeps a failed read as its status.
  const readAll = useCallback(async (force: boolean) => {
    const store = useDataStore.getState();
    const [contactsRead, sharedRead, historyRead, foldersRead, inboxRead] = await Promise.allSettled([
      store.fetchContacts(force),
      store.fetchSharedMeetings(force),
      shareService.getShareHistory(),
      shareService.getReceivedFolderShares(),
      conversationService.listConversations(),
    ]);
    if (historyRead.status === "fulfilled") setHistory(historyRead.value);
    if (foldersRead.status === "fulfilled") setReceivedFolders(foldersRead.value);
    if (inboxRead.status === "fulfilled") setInbox(inboxRead.value);
    const failures = [contactsRead, sharedRead, historyRead, foldersRead, inboxRead].filter((read) => read.status === "rejected");
    const held = useDataStore.getState();
    setReadFailed(failures.length > 0 || held.contactsMeta.status === "error" || held.sharedMeetingsMeta.status === "error");
    return failures;
  }, []);

  useEffect(() => {
    void useDataStore
      .getState()
      .fetchMeetings()
      .catch(() => undefined);
    // Read after the render, as the state it sets is not the effect's own.
    void Promise.resolve()
      .then(() => readAll(false))
      .then((failures) => {
        if (failures.length === 5 && !isNotAuthenticated(failures[0]?.reason)) notify.showErrorPopup(T.error, T.loadFailed);
        setLoading(false);
      });
  }, [notify, readAll]);

  const retryRead = useCallback(() => {
    setLoading(true);
    void readAll(true).then(() => setLoading(false));
  }, [readAll]);

  const entries = useMemo(
    () => buildConversationList({ contacts, history, sharedMeetings, receivedFolders, conversations: inbox, currentUserId }),
    [contacts, history, sharedMeetings, receivedFolders, inbox, currentUserId],
  );
  const needle = search.trim().toLowerCase();
  const shown = entries.filter(({ contact }) =>
    needle === "" ? true : [contact.contact_name, contact.contact_email, contact.contact_share_id].some((value) => (value ?? "").toLowerCase().includes(needle)),
  );
  const open = entries.find((entry) => contactIdOf(entry.contact) === openId) ?? null;

  // An arriving message moves its inbox entry up; the open conversation
  // adds it on its own.
  const onMessage = useCallback(
    (contactId: string, message: ConversationMessage) => {
      setInbox((held) => {
        const preview = message.message_type === "text" || !message.message_type ? cut(message.body ?? "") : T.sharedMeeting;
        const unread = contactId !== openId && idText(message.sender_user_id) !== currentUserId;
        const found = held.find((conversation) => conversation.contact_user_id === contactId);
        const changed: Conversation = {
          ...(found ?? { contact_user_id: contactId, contact_name: message.sender_name ?? undefined }),
          last_message_at: message.created_at,
          last_message_preview: preview,
          ...(unread ? { has_unread: true } : {}),
        };
        return [changed, ...held.filter((conversation) => conversation !== found)];
      });
    },
    [openId, currentUserId],
  );

  // An opened conversation's newest item moves its inbox entry up, or adds
  // one for a contact the inbox does not hold yet.
  const onTimelineTime = useCallback((contact: Contact, latestAt: string) => setInbox((held) => raiseInboxEntry(held, contact, latestAt)), []);

  useServerEvents((event) => {
    if (event.type === "message.created") {
      const message = event.message as ConversationMessage | undefined;
      const contactId = event.contact_user_id;
      if (message && typeof message.id === "string" && typeof contactId === "string") onMessage(contactId, message);
      else void readInbox();
    } else if (event.type === "message.deleted") {
      void readInbox();
    } else if (event.type === "meeting.shared" || event.type === "meeting.unshared") {
      reloadSharing();
    }
  });

  // The organisations, once the user is known; a failed read leaves none.
  const [organizations, setOrganizations] = useState<Organization[]>([]);
  const [orgsCollapsed, setOrgsCollapsed] = useState(readCollapsed);
  const [openOrgId, setOpenOrgId] = useState<string | null>(null);
  const [membersOf, setMembersOf] = useState<Organization | null>(null);
  const [members, setMembers] = useState<Record<string, OrganizationMember[]>>({});
  const [orgMeetingsVersion, setOrgMeetingsVersion] = useState(0);
  useEffect(() => {
    if (currentUserId === null) return;
    organizationService.getMyOrganizations().then(
      (listed) => setOrganizations(Array.isArray(listed) ? listed : []),
      (failure: unknown) => pageLogger.warn("[shares] organisations unread:", failure),
    );
  }, [currentUserId]);
  const toggleOrgs = () => {
    setOrgsCollapsed((held) => {
      try {
        localStorage.setItem(ORGS_COLLAPSED_KEY, held ? "0" : "1");
      } catch {
        // The choice then lasts as long as the page.
      }
      return !held;
    });
  };
  const openOrg = organizations.find((organization) => organization.id === openOrgId) ?? null;
  // The pictures the lists will show, fetched ahead.
  useEffect(() => {
    const addresses = sharePictureAddresses({ contacts, history, organizations, members }, formatImageUrl);
    if (addresses.length > 0) void preloadImages(addresses);
  }, [contacts, history, organizations, members]);
  const onMembersRead = useCallback((orgId: string, listed: OrganizationMember[]) => setMembers((held) => ({ ...held, [orgId]: listed })), []);

  // The share wizard of the open conversation, and its success animation.
  const [wizard, setWizard] = useState<ShareTarget | null>(null);
  const [sharedShown, setSharedShown] = useState(false);
  const onShared = () => {
    if (wizard?.kind === "organization") setOrgMeetingsVersion((version) => version + 1);
    else reloadSharing();
    setWizard(null);
    setSharedShown(true);
  };

  // The meeting detail over the page.
  const [detail, setDetail] = useState<Meeting | null>(null);
  const [renamedTitles, setRenamedTitles] = useState<ReadonlyMap<string, string>>(() => new Map());
  const [deletedMeetings, setDeletedMeetings] = useState<ReadonlySet<string>>(() => new Set());
  const detailRules = useMemo(
    () =>
      detail === null
        ? undefined
        : sharesDetailRules(detail, {
            showInfo: (title, text) => notify.showInfoPopup(title, text),
            showError: (title, text) => notify.showErrorPopup(title, text),
            renamed: (meetingId, title) => setRenamedTitles((held) => new Map(held).set(meetingId, title)),
            deleted: (meetingId) => {
              setDeletedMeetings((held) => new Set(held).add(meetingId));
              const store = useDataStore.getState();
              store.invalidateSharedMeetings();
              void store.fetchSharedMeetings(true).catch(() => undefined);
              void readHistory();
            },
          }),
    [detail, notify, readHistory],
  );
  const openMeeting = async (meetingId: string, shared: Partial<Meeting> | null, failure: string) => {
    try {
      const details = await meetingService.getMeetingDetails(meetingId);
      setDetail(shared === null ? { ...details, is_shared: false } : { ...details, ...shared, is_shared: true });
    } catch (error) {
      pageLogger.error("[shares] meeting unread:", error);
      notify.showErrorPopup(T.error, failure);
    }
  };
  const openTimelineMeeting = (item: TimelineItem) => {
    if (!item.meeting) return;
    const record = item.record;
    const shared =
      item.direction === "incoming" && record
        ? { permissions: record.permissions, shared_by: record.shared_by ?? item.sharerName, shared_by_email: record.shared_by_email ?? record.owner_email, shared_at: record.shared_at }
        : null;
    void openMeeting(item.meeting.id, shared, T.detailFailed);
  };
  const openOrgMeeting = (meeting: OrganizationMeeting) => {
    const id = meeting.meeting_id ?? meeting.id;
    void openMeeting(
      idText(id),
      { permissions: meeting.permissions as Meeting["permissions"], shared_by: meeting.shared_by_name ?? meeting.shared_by, shared_at: meeting.shared_at },
      orgTexts.openFailed,
    );
  };

  const ownTitles = useMemo(() => new Map(meetings.map((meeting) => [idText(meeting.id), meeting.title || meeting.name || T.untitledMeeting])), [meetings]);

  // The side panel folds to its avatars; on a narrow window the list and
  // the open conversation take the whole width in turn.
  const [panelCollapsed, setPanelCollapsed] = useState(false);
  const anyOpen = openOrg !== null || open !== null;
  const showMain = !isMobile || anyOpen;
  const showPanel = !isMobile || !anyOpen;
  const folded = panelCollapsed && !isMobile;
  const back = isMobile
    ? () => {
        setOpenId(null);
        setOpenOrgId(null);
      }
    : null;

  return (
    <div className="shares-page">
      <PageSectionHeader icon={<span aria-hidden="true">⇄</span>} title={T.title} />
      <div className={`shares-layout${isMobile ? " shares-layout--mobile" : ""}`}>
        {showMain ? (
          <main className="shares-main">
            {openOrg !== null ? (
              <OrgConversation
                key={openOrg.id}
                organization={openOrg}
                currentUserId={currentUserId}
                meetingsVersion={orgMeetingsVersion}
                onShare={() => setWizard({ kind: "organization", organizationId: openOrg.id })}
                onMembers={() => setMembersOf(openOrg)}
                onOpenMeeting={openOrgMeeting}
                onBack={back}
              />
            ) : open !== null ? (
              <ContactConversation
                key={contactIdOf(open.contact)}
                entry={open}
                currentUserId={currentUserId}
                history={history}
                sharedMeetings={sharedMeetings}
                receivedFolders={receivedFolders}
                titleOf={(id) => ownTitles.get(id) ?? null}
                onSent={onMessage}
                readInbox={readInbox}
                onTimelineTime={onTimelineTime}
                readHistory={readHistory}
                onShare={() => setWizard({ kind: "contact", shareId: open.contact.contact_share_id ?? null })}
                onOpenMeeting={openTimelineMeeting}
                renamedTitles={renamedTitles}
                deletedMeetings={deletedMeetings}
                onBack={back}
              />
            ) : loading ? (
              <div className="shares-main-skeleton" role="status" aria-busy="true" aria-label={T.loading}>
                {Array.from({ length: MAIN_SKELETON_ROWS }, (_, index) => (
                  <span key={index} />
                ))}
              </div>
            ) : (
              <div className="shares-empty">
                <h2>{T.pickTitle}</h2>
                <p>{T.pickLine}</p>
              </div>
            )}
          </main>
        ) : null}
        {showPanel ? (
          <aside className={`shares-panel${folded ? " shares-panel--collapsed" : ""}`} aria-label={T.title}>
            {isMobile ? null : (
              <button
                type="button"
                className="shares-panel-tab"
                aria-expanded={!folded}
                aria-label={folded ? T.expandPanel : T.collapsePanel}
                title={folded ? T.expandPanel : T.collapsePanel}
                onClick={() => setPanelCollapsed((held) => !held)}
              >
                {folded ? "‹" : "›"}
              </button>
            )}
            {folded ? null : <h2 className="shares-panel-title">{T.title}</h2>}
            {organizations.length > 0 ? (
              <section className="shares-orgs" aria-label={orgTexts.section(organizations.length)}>
                {folded ? null : (
                  <button type="button" className="shares-orgs-head" aria-expanded={!orgsCollapsed} onClick={toggleOrgs}>
                    {orgTexts.section(organizations.length)}
                  </button>
                )}
                {orgsCollapsed && !folded ? null : (
                  <ul className="shares-list">
                    {organizations.map((organization) => (
                      <li key={organization.id} className="shares-org-row">
                        <button
                          type="button"
                          className="shares-row"
                          aria-current={organization.id === openOrgId ? "true" : undefined}
                          aria-label={folded ? organization.name : undefined}
                          title={folded ? organization.name : undefined}
                          onClick={() => {
                            setOpenId(null);
                            setOpenOrgId(organization.id);
                          }}
                        >
                          <OrgLogo organization={organization} size={32} />
                          {folded ? null : <span className="shares-row-name">{organization.name}</span>}
                        </button>
                        {folded ? null : (
                          <button type="button" className="shares-ghost" aria-label={`${orgTexts.members} – ${organization.name}`} onClick={() => setMembersOf(organization)}>
                            {orgTexts.members}
                          </button>
                        )}
                      </li>
                    ))}
                  </ul>
                )}
              </section>
            ) : null}
            {folded ? null : (
              <>
                <p className="shares-muted">{needle === "" ? T.contacts(shown.length) : T.results(shown.length)}</p>
                <input type="search" className="shares-search" aria-label={T.searchContact} placeholder={T.searchContact} value={search} onChange={(event) => setSearch(event.target.value)} />
              </>
            )}
            {loading ? (
              <ul className="shares-list" aria-busy="true">
                {Array.from({ length: PANEL_SKELETON_ROWS }, (_, index) => (
                  <li key={index} className="shares-row shares-row--skeleton" />
                ))}
              </ul>
            ) : entries.length === 0 && readFailed ? (
              // Nothing held and a read failed: no empty list.
              folded ? null : (
                <ReadFailed text={T.loadFailed} onRetry={retryRead} className="shares-empty" buttonClassName="shares-ghost" />
              )
            ) : entries.length === 0 ? (
              folded ? null : (
                <EmptyList title={T.noConversation} line={T.noConversationLine} />
              )
            ) : shown.length === 0 ? (
              folded ? null : (
                <EmptyList title={T.noContactFound} line={T.tryAnotherName} />
              )
            ) : (
              <ul className="shares-list">
                {shown.map((entry) => (
                  <InboxRow
                    key={contactIdOf(entry.contact)}
                    entry={entry}
                    folded={folded}
                    active={contactIdOf(entry.contact) === openId}
                    onOpen={() => {
                      setOpenOrgId(null);
                      setOpenId(contactIdOf(entry.contact));
                    }}
                  />
                ))}
              </ul>
            )}
          </aside>
        ) : null}
      </div>
      {membersOf !== null ? <OrgMembersDialog organization={membersOf} held={members[membersOf.id] ?? null} onRead={onMembersRead} onClose={() => setMembersOf(null)} /> : null}
      {wizard !== null ? <ShareWizard target={wizard} onClose={() => setWizard(null)} onShared={onShared} /> : null}
      <ConfirmationDialog open={sharedShown} display="icon" sound="save" closeDelay={1_500} onClose={() => setSharedShown(false)} />
      {detail !== null ? (
        <Suspense fallback={null}>
          <MeetingDetailHost key={idText(detail.id)} meeting={detail} rules={detailRules} onClosed={() => setDetail(null)} />
        </Suspense>
      ) : null}
    </div>
  );
}

const cut = (body: string) => (body.length > PREVIEW_LENGTH ? `${body.slice(0, PREVIEW_LENGTH)}…` : body);

function InboxRow({ entry, folded, active, onOpen }: { entry: InboxEntry; folded: boolean; active: boolean; onOpen: () => void }) {
  const name = entry.contact.contact_name ?? entry.contact.contact_email ?? T.contact;
  const badge = badgeText(entry.unreadCount);
  const avatar = <VantrelAvatar name={name} size={36} profilePictureUrl={entry.contact.contact_profile_picture ?? null} userId={entry.contact.contact_user_id ?? null} />;
  if (folded) {
    return (
      <li>
        <button
          type="button"
          className={`shares-row${entry.unreadCount > 0 ? " shares-row--unread" : ""}`}
          aria-current={active ? "true" : undefined}
          aria-label={entry.unreadCount > 0 ? `${name}, ${T.unread(entry.unreadCount)}` : name}
          title={name}
          onClick={onOpen}
        >
          {avatar}
          {entry.unreadCount > 0 ? <span className="shares-dot" aria-hidden="true" /> : null}
        </button>
      </li>
    );
  }
  return (
    <li>
      <button type="button" className={`shares-row${entry.unreadCount > 0 ? " shares-row--unread" : ""}`} aria-current={active ? "true" : undefined} onClick={onOpen}>
        {avatar}
        <span className="shares-row-name">{name}</span>
        <span className="shares-muted">{relativeTime(new Date(entry.lastMessageAt).toISOString())}</span>
        {badge !== "" ? (
          <span className="shares-badge" aria-label={T.unread(entry.unreadCount)}>
            {badge}
          </span>
        ) : null}
        <span aria-hidden="true">›</span>
      </button>
    </li>
  );
}
