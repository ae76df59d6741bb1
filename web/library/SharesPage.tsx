// "Mes partages": one conversation per person the user shares with. The
// side panel lists them; the open one shows its messages and the meetings
// and folders shared either way, with a composer that quotes what it
// answers. New messages arrive by server event and by a read every 3 s;
// each shows once.

import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";

import {
  badgeText,
  conversationService,
  folderRoleLabel,
  idText,
  isMessageId,
  MESSAGE_LIMIT,
  MESSAGES_READ,
  notifyShareInboxChanged,
  shareService,
  useDataStore,
  type Contact,
  type Conversation,
  type ConversationMessage,
  type ReceivedFolderShare,
  type Meeting,
  type ShareHistoryItem,
} from "../data";
import { useNotification } from "../shell/NotificationProvider";
import { pageLogger } from "../shell/pageLogger";
import { useRouteContext } from "../shell/routeContext";
import { useServerEvents } from "../shell/useServerEvents";
import { PageSectionHeader } from "../ui/PageSectionHeader";
import { VantrelAvatar } from "../ui/VantrelAvatar";
import { buildConversationList, buildReply, composerText, readQuote, relativeTime, textReplyTarget, type InboxEntry, type ReplyTarget } from "./shareInbox";
import { buildTimeline, mergeMessages, type TimelineItem } from "./shareTimeline";
import { sharesTexts as T } from "./texts";
import "./shares.css";

export const CONVERSATION_POLL_MS = 3_000;
const COUNTER_FROM = 920;
const PREVIEW_LENGTH = 120;

const isNotAuthenticated = (reason: unknown) => {
  const failure = reason as { detail?: unknown; message?: unknown } | null;
  return failure?.detail === "Not authenticated" || failure?.message === "Not authenticated";
};

const contactIdOf = (contact: Contact) => idText(contact.contact_user_id ?? contact.id);

export default function SharesPage() {
  const notify = useNotification();
  const { currentUser } = useRouteContext();
  const currentUserId = currentUser ? String(currentUser.id) : null;
  const contacts = useDataStore((state) => state.contacts);
  const sharedMeetings = useDataStore((state) => state.sharedMeetings);
  const meetings = useDataStore((state) => state.meetings);
  const [history, setHistory] = useState<ShareHistoryItem[]>([]);
  const [receivedFolders, setReceivedFolders] = useState<ReceivedFolderShare[]>([]);
  const [inbox, setInbox] = useState<Conversation[]>([]);
  const [loading, setLoading] = useState(true);
  const [search, setSearch] = useState("");
  const [openId, setOpenId] = useState<string | null>(null);

  const readInbox = useCallback(async () => {
    try {
      setInbox(await conversationService.listConversations());
    } catch (failure) {
      pageLogger.error("[shares] inbox read failed:", failure);
    }
  }, []);

  useEffect(() => {
    const store = useDataStore.getState();
    void store.fetchMeetings().catch(() => undefined);
    void Promise.allSettled([
      store.fetchContacts(),
      store.fetchSharedMeetings(),
      shareService.getShareHistory(),
      shareService.getReceivedFolderShares(),
      conversationService.listConversations(),
    ]).then(([contactsRead, sharedRead, historyRead, foldersRead, inboxRead]) => {
      if (historyRead.status === "fulfilled") setHistory(historyRead.value);
      if (foldersRead.status === "fulfilled") setReceivedFolders(foldersRead.value);
      if (inboxRead.status === "fulfilled") setInbox(inboxRead.value);
      const failures = [contactsRead, sharedRead, historyRead, foldersRead, inboxRead].filter((read) => read.status === "rejected");
      if (failures.length === 5 && !isNotAuthenticated(failures[0]?.reason)) notify.showErrorPopup(T.error, T.loadFailed);
      setLoading(false);
    });
  }, [notify]);

  const entries = useMemo(
    () => buildConversationList({ contacts, history, sharedMeetings, receivedFolders, conversations: inbox, currentUserId }),
    [contacts, history, sharedMeetings, receivedFolders, inbox, currentUserId],
  );
  const needle = search.trim().toLowerCase();
  const shown = entries.filter(({ contact }) =>
    needle === "" ? true : [contact.contact_name, contact.contact_email, contact.contact_share_id].some((value) => (value ?? "").toLowerCase().includes(needle)),
  );
  const open = entries.find((entry) => contactIdOf(entry.contact) === openId) ?? null;

  // An arriving message: the inbox entry moves up; the open conversation adds it.
  const [arrived, setArrived] = useState<{ contactId: string; message: ConversationMessage } | null>(null);
  const [removed, setRemoved] = useState<{ contactId: string; messageId: string } | null>(null);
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
      if (contactId === openId) setArrived({ contactId, message });
    },
    [openId, currentUserId],
  );

  useServerEvents((event) => {
    if (event.type === "message.created") {
      const message = event.message as ConversationMessage | undefined;
      const contactId = event.contact_user_id;
      if (message && typeof message.id === "string" && typeof contactId === "string") onMessage(contactId, message);
      else void readInbox();
    } else if (event.type === "message.deleted") {
      if (typeof event.message_id === "string" && typeof event.contact_user_id === "string") setRemoved({ contactId: event.contact_user_id, messageId: event.message_id });
      void readInbox();
    } else if (event.type === "meeting.shared" || event.type === "meeting.unshared") {
      const store = useDataStore.getState();
      void store.fetchContacts(true).catch(() => undefined);
      void store.fetchSharedMeetings(true).catch(() => undefined);
      void shareService.getShareHistory().then(setHistory, () => undefined);
      void shareService.getReceivedFolderShares().then(setReceivedFolders);
      void readInbox();
    }
  });

  const ownTitles = useMemo(() => new Map(meetings.map((meeting) => [idText(meeting.id), meeting.title || meeting.name || T.untitledMeeting])), [meetings]);

  return (
    <div className="shares-page">
      <PageSectionHeader icon={<span aria-hidden="true">⇄</span>} title={T.title} />
      <div className="shares-layout">
        <main className="shares-main">
          {open === null ? (
            <div className="shares-empty">
              <h2>{T.pickTitle}</h2>
              <p>{T.pickLine}</p>
            </div>
          ) : (
            <ContactConversation
              key={contactIdOf(open.contact)}
              entry={open}
              currentUserId={currentUserId}
              history={history}
              sharedMeetings={sharedMeetings}
              receivedFolders={receivedFolders}
              titleOf={(id) => ownTitles.get(id) ?? null}
              arrived={arrived}
              removed={removed}
              onSent={onMessage}
              readInbox={readInbox}
            />
          )}
        </main>
        <aside className="shares-panel" aria-label={T.title}>
          <h2 className="shares-panel-title">{T.title}</h2>
          <p className="shares-muted">{needle === "" ? T.contacts(shown.length) : T.results(shown.length)}</p>
          <input type="search" className="shares-search" aria-label={T.searchContact} placeholder={T.searchContact} value={search} onChange={(event) => setSearch(event.target.value)} />
          {loading ? (
            <ul className="shares-list" aria-busy="true">
              {[0, 1, 2, 3].map((index) => (
                <li key={index} className="shares-row shares-row--skeleton" />
              ))}
            </ul>
          ) : entries.length === 0 ? (
            <div className="shares-empty">
              <h3>{T.noConversation}</h3>
              <p>{T.noConversationLine}</p>
            </div>
          ) : shown.length === 0 ? (
            <div className="shares-empty">
              <h3>{T.noContactFound}</h3>
              <p>{T.tryAnotherName}</p>
            </div>
          ) : (
            <ul className="shares-list">
              {shown.map((entry) => (
                <InboxRow key={contactIdOf(entry.contact)} entry={entry} active={contactIdOf(entry.contact) === openId} onOpen={() => setOpenId(contactIdOf(entry.contact))} />
              ))}
            </ul>
          )}
        </aside>
      </div>
    </div>
  );
}

const cut = (body: string) => (body.length > PREVIEW_LENGTH ? `${body.slice(0, PREVIEW_LENGTH)}…` : body);

function InboxRow({ entry, active, onOpen }: { entry: InboxEntry; active: boolean; onOpen: () => void }) {
  const name = entry.contact.contact_name ?? entry.contact.contact_email ?? T.contact;
  const badge = badgeText(entry.unreadCount);
  return (
    <li>
      <button type="button" className={`shares-row${entry.unreadCount > 0 ? " shares-row--unread" : ""}`} aria-current={active ? "true" : undefined} onClick={onOpen}>
        <VantrelAvatar name={name} size={36} profilePictureUrl={entry.contact.contact_profile_picture ?? null} userId={entry.contact.contact_user_id ?? null} />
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

function ContactConversation(props: {
  entry: InboxEntry;
  currentUserId: string | null;
  history: ShareHistoryItem[];
  sharedMeetings: readonly Meeting[];
  receivedFolders: ReceivedFolderShare[];
  titleOf: (meetingId: string) => string | null;
  arrived: { contactId: string; message: ConversationMessage } | null;
  removed: { contactId: string; messageId: string } | null;
  onSent: (contactId: string, message: ConversationMessage) => void;
  readInbox: () => Promise<void>;
}) {
  const notify = useNotification();
  const { entry, currentUserId, readInbox } = props;
  const contactId = contactIdOf(entry.contact);
  const name = entry.contact.contact_name ?? entry.contact.contact_email ?? T.contact;
  const [items, setItems] = useState<TimelineItem[]>([]);
  const [building, setBuilding] = useState(true);
  const [text, setText] = useState("");
  const [target, setTarget] = useState<ReplyTarget | null>(null);
  const [sending, setSending] = useState(false);
  const field = useRef<HTMLTextAreaElement>(null);
  const list = useRef<HTMLOListElement>(null);
  const sources = useRef(props);
  useEffect(() => {
    sources.current = props;
  });

  useEffect(() => {
    let gone = false;
    void conversationService
      .getConversationMessages(contactId, { limit: MESSAGES_READ })
      .then(
        (reply) => reply.messages,
        (failure: unknown) => {
          pageLogger.error("[shares] messages read failed:", failure);
          return [] as ConversationMessage[];
        },
      )
      .then((messages) => {
        if (gone) return;
        const { history, sharedMeetings, receivedFolders, titleOf } = sources.current;
        setItems(buildTimeline({ contact: sources.current.entry.contact, messages, history, sharedMeetings, receivedFolders, currentUserId, titleOf }));
        setBuilding(false);
        notifyShareInboxChanged();
        void readInbox();
      });
    return () => {
      gone = true;
    };
  }, [contactId, currentUserId, readInbox]);

  // The last messages again every 3 s while the page is seen.
  useEffect(() => {
    const timer = setInterval(() => {
      if (document.visibilityState !== "visible") return;
      conversationService.getConversationMessages(contactId, { limit: MESSAGES_READ }).then(
        (reply) => setItems((held) => mergeMessages(held, reply.messages, currentUserId)),
        (failure: unknown) => pageLogger.error("[shares] messages poll failed:", failure),
      );
    }, CONVERSATION_POLL_MS);
    return () => clearInterval(timer);
  }, [contactId, currentUserId]);

  const arrived = props.arrived;
  useEffect(() => {
    if (arrived?.contactId !== contactId) return;
    queueMicrotask(() => setItems((held) => mergeMessages(held, [arrived.message], currentUserId)));
  }, [arrived, contactId, currentUserId]);
  const removed = props.removed;
  useEffect(() => {
    if (removed?.contactId !== contactId) return;
    queueMicrotask(() => {
      setItems((held) => held.filter((item) => item.id !== removed.messageId));
      setTarget((held) => (held?.messageId === removed.messageId ? null : held));
    });
  }, [removed, contactId]);

  useEffect(() => {
    const shownList = list.current;
    if (shownList && shownList.scrollHeight - shownList.scrollTop - shownList.clientHeight < 96) shownList.scrollTop = shownList.scrollHeight;
  }, [items]);

  const send = async () => {
    const body = buildReply(text, target);
    if (body === null || sending) return;
    setSending(true);
    try {
      const reply = await conversationService.sendConversationMessage(contactId, body);
      props.onSent(contactId, reply.message);
      void readInbox();
    } catch {
      notify.showErrorPopup(T.error, T.sendFailed);
    }
    setSending(false);
    setText("");
    setTarget(null);
    field.current?.focus();
  };

  const remove = async (item: TimelineItem) => {
    try {
      await conversationService.deleteConversationMessage(contactId, item.id);
      setItems((held) => held.filter((other) => other.id !== item.id));
      void readInbox();
    } catch {
      notify.showErrorPopup(T.error, T.deleteFailed);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && !event.shiftKey) {
      event.preventDefault();
      void send();
    }
  };

  return (
    <section className="shares-conversation" aria-label={name}>
      <header className="shares-conversation-head">
        <VantrelAvatar name={name} size={36} profilePictureUrl={entry.contact.contact_profile_picture ?? null} userId={entry.contact.contact_user_id ?? null} />
        <h2>{name}</h2>
      </header>
      {building ? (
        <ol className="shares-timeline" aria-busy="true">
          {[0, 1, 2, 3].map((index) => (
            <li key={index} className="shares-bubble shares-bubble--skeleton" />
          ))}
        </ol>
      ) : items.length === 0 ? (
        <div className="shares-empty">
          <h3>{T.noExchange}</h3>
          <p>{T.noExchangeLine}</p>
        </div>
      ) : (
        <ol ref={list} className="shares-timeline">
          {items.map((item) => (
            <TimelineRow
              key={item.id}
              item={item}
              onReply={() => {
                setTarget(item.kind === "text" ? textReplyTarget(item.id, item.body ?? "") : { kind: "meeting", messageId: item.id, label: item.meeting?.title ?? T.meeting });
                field.current?.focus();
              }}
              onDelete={item.kind === "text" && item.direction === "outgoing" && isMessageId(item.id) ? () => void remove(item) : null}
            />
          ))}
        </ol>
      )}
      <div className="shares-composer">
        {target !== null ? (
          <div className="shares-reply-target">
            <span>{target.kind === "meeting" ? T.replyingToMeeting : T.replyingTo}</span> <strong>{target.label}</strong>
            <button type="button" className="shares-ghost" onClick={() => setTarget(null)}>
              {T.cancelReply}
            </button>
          </div>
        ) : null}
        <textarea
          ref={field}
          aria-label={T.writePlaceholder}
          placeholder={T.writePlaceholder}
          value={text}
          rows={1}
          onChange={(event) => setText(composerText(event.target.value, MESSAGE_LIMIT))}
          onKeyDown={onKeyDown}
        />
        {text.length >= COUNTER_FROM ? (
          <span className={`shares-counter${text.length >= MESSAGE_LIMIT ? " shares-counter--full" : ""}`}>
            {text.length}/{MESSAGE_LIMIT}
          </span>
        ) : null}
        <button type="button" className="shares-send" disabled={text.trim() === "" || sending || building} onClick={() => void send()}>
          {T.send}
        </button>
      </div>
    </section>
  );
}

function TimelineRow({ item, onReply, onDelete }: { item: TimelineItem; onReply: () => void; onDelete: (() => void) | null }) {
  const side = item.direction === "outgoing" ? "shares-item--out" : "shares-item--in";
  if (item.kind === "folder_share") {
    return (
      <li className={`shares-item ${side}`} data-item-id={item.id}>
        <div className="shares-folder-card">
          <p>{item.direction === "outgoing" ? `${T.youSharedFolder} "${item.folderName ?? ""}"` : `${item.sharerName ?? ""}${T.sharedFolderWithYou}"${item.folderName ?? ""}"`}</p>
          <p className="shares-muted">
            {folderRoleLabel(item.folderRole)} · {relativeTime(item.sharedAt)}
          </p>
        </div>
      </li>
    );
  }
  if (item.kind === "meeting") {
    return (
      <li className={`shares-item ${side}`} data-item-id={item.id}>
        <div className="shares-meeting-card">
          <p className="shares-meeting-title">{item.meeting?.title ?? T.untitledMeeting}</p>
          <p className="shares-muted">{relativeTime(item.sharedAt)}</p>
          {item.direction === "incoming" ? (
            <button type="button" className="shares-ghost" onClick={onReply}>
              {T.reply}
            </button>
          ) : null}
        </div>
      </li>
    );
  }
  const read = readQuote(item.body ?? "");
  return (
    <li className={`shares-item ${side}`} data-item-id={item.id}>
      <div className="shares-bubble">
        {read.quote !== null ? <blockquote className="shares-quote">{read.quote}</blockquote> : null}
        {read.meetingTitle !== null ? <blockquote className="shares-quote">{`${T.meeting} « ${read.meetingTitle} »`}</blockquote> : null}
        <p className="shares-body">{read.body}</p>
        <span className="shares-time">{relativeTime(item.sharedAt)}</span>
      </div>
      <div className="shares-actions">
        <button type="button" className="shares-ghost" onClick={onReply}>
          {T.reply}
        </button>
        {onDelete ? (
          <button type="button" className="shares-ghost" onClick={onDelete}>
            {T.delete}
          </button>
        ) : null}
      </div>
    </li>
  );
}
