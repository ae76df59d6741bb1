// One contact conversation: its timeline of messages and shared meetings and
// folders, read again every 3 s while the page is seen, the replies with
// their quotes, the composer, and the dialogs of an outgoing meeting share.

import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";

import {
  conversationService,
  folderRoleLabel,
  idText,
  isMessageId,
  MESSAGES_READ,
  notifyShareInboxChanged,
  shareService,
  useDataStore,
  type ConversationMessage,
  type Meeting,
  type ReceivedFolderShare,
  type ShareGrant,
  type ShareHistoryItem,
} from "../data";
import { useNotification } from "../shell/NotificationProvider";
import { pageLogger } from "../shell/pageLogger";
import { useServerEvents } from "../shell/useServerEvents";
import { TextButton } from "../ui/TextButton";
import { VantrelAvatar } from "../ui/VantrelAvatar";
import { ContactProfileCard } from "./ContactProfileCard";
import { EmptyList } from "./EmptyList";
import { ShareComposer } from "./ShareComposer";
import { RevokeShareDialog, SharePermissionsDialog } from "./ShareDialogs";
import { buildReply, readQuote, relativeTime, textReplyTarget, type InboxEntry, type ReplyTarget } from "./shareInbox";
import { bubbleLayout, buildTimeline, findQuoted, latestItemTime, mergeMessages, type BubbleLayout, type TimelineItem } from "./shareTimeline";
import { SharedMeetingCard } from "./SharedMeetingCard";
import { sharesTexts as T } from "./texts";

export const CONVERSATION_POLL_MS = 3_000;
const FOLLOW_WITHIN_PX = 96;
const PULSE_MS = 1_800;

export const contactIdOf = (contact: InboxEntry["contact"]) => idText(contact.contact_user_id ?? contact.id);

export interface ContactConversationProps {
  entry: InboxEntry;
  currentUserId: string | null;
  history: ShareHistoryItem[];
  sharedMeetings: readonly Meeting[];
  receivedFolders: ReceivedFolderShare[];
  titleOf: (meetingId: string) => string | null;
  onSent: (contactId: string, message: ConversationMessage) => void;
  readInbox: () => Promise<void>;
  // The built timeline's newest time, for the contact's inbox entry.
  onTimelineTime: (contact: InboxEntry["contact"], latestAt: string) => void;
  readHistory: () => Promise<void>;
  onShare: () => void;
  onOpenMeeting: (item: TimelineItem) => void;
  // Titles given to meetings since the timeline was built, by meeting id.
  renamedTitles: ReadonlyMap<string, string>;
  // Meetings deleted since the timeline was built: their items are gone.
  deletedMeetings: ReadonlySet<string>;
  // On a narrow window, the way back to the list.
  onBack: (() => void) | null;
}

export function ContactConversation(props: ContactConversationProps) {
  const notify = useNotification();
  const { entry, currentUserId, readInbox } = props;
  const contactId = contactIdOf(entry.contact);
  const name = entry.contact.contact_name ?? entry.contact.contact_email ?? T.contact;
  const [timeline, setItems] = useState<TimelineItem[]>([]);
  const { deletedMeetings } = props;
  const items = useMemo(
    () => (deletedMeetings.size === 0 ? timeline : timeline.filter((item) => !(item.kind === "meeting" && item.meeting && deletedMeetings.has(item.meeting.id)))),
    [timeline, deletedMeetings],
  );
  const [building, setBuilding] = useState(true);
  const [target, setTarget] = useState<ReplyTarget | null>(null);
  const [editing, setEditing] = useState<TimelineItem | null>(null);
  const [revoking, setRevoking] = useState<TimelineItem | null>(null);
  const [pulsing, setPulsing] = useState<string | null>(null);
  const [profileOpen, setProfileOpen] = useState(false);
  const field = useRef<HTMLTextAreaElement>(null);
  const list = useRef<HTMLOListElement>(null);
  const follow = useRef(true);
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
        const { history, sharedMeetings, receivedFolders, titleOf, onTimelineTime } = sources.current;
        try {
          const built = buildTimeline({ contact: sources.current.entry.contact, messages, history, sharedMeetings, receivedFolders, currentUserId, titleOf });
          setItems(built);
          const latest = latestItemTime(built);
          if (latest !== null) onTimelineTime(sources.current.entry.contact, latest);
        } catch (failure) {
          pageLogger.error("[shares] timeline failed:", failure);
          notify.showErrorPopup(T.error, T.messagesFailed);
        }
        follow.current = true;
        setBuilding(false);
        notifyShareInboxChanged();
        void readInbox();
      });
    return () => {
      gone = true;
    };
  }, [contactId, currentUserId, readInbox, notify]);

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

  // This conversation's messages as they arrive or go; each event on its
  // own, however many come in one read of the stream.
  useServerEvents((event) => {
    if (event.contact_user_id !== contactId) return;
    if (event.type === "message.created") {
      const message = event.message as ConversationMessage | undefined;
      if (message && typeof message.id === "string") setItems((held) => mergeMessages(held, [message], currentUserId));
    } else if (event.type === "message.deleted" && typeof event.message_id === "string") {
      const gone = event.message_id;
      setItems((held) => held.filter((item) => item.id !== gone));
      setTarget((held) => (held?.messageId === gone ? null : held));
    }
  });

  // The list follows the bottom when the reader is near it.
  useEffect(() => {
    const timer = setTimeout(() => {
      const shown = list.current;
      if (shown && follow.current) shown.scrollTop = shown.scrollHeight;
    }, 100);
    return () => clearTimeout(timer);
  }, [items]);
  const onScroll = () => {
    const shown = list.current;
    if (shown) follow.current = shown.scrollHeight - shown.scrollTop - shown.clientHeight < FOLLOW_WITHIN_PX;
  };

  useEffect(() => {
    if (pulsing === null) return undefined;
    const timer = setTimeout(() => setPulsing(null), PULSE_MS);
    return () => clearTimeout(timer);
  }, [pulsing]);

  const send = async (text: string) => {
    const body = buildReply(text, target);
    if (body === null) return;
    try {
      const reply = await conversationService.sendConversationMessage(contactId, body);
      follow.current = true;
      setItems((held) => mergeMessages(held, [reply.message], currentUserId));
      props.onSent(contactId, reply.message);
      void readInbox();
    } catch {
      notify.showErrorPopup(T.error, T.sendFailed);
    }
    setTarget(null);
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

  const savePermissions = async (item: TimelineItem, grant: ShareGrant) => {
    const shareId = entry.contact.contact_share_id;
    if (!shareId || !item.meeting || !item.share) {
      notify.showErrorPopup(T.error, T.noShareId);
      return;
    }
    try {
      await shareService.updateSharePermissions(item.meeting.id, item.share.recipientId, shareId, grant, { role: item.share.role, includeTranscript: item.share.includeTranscript });
      setItems((held) => held.map((other) => (other.id === item.id && other.share ? { ...other, share: { ...other.share, ...grant } } : other)));
      await props.readHistory();
      void useDataStore
        .getState()
        .fetchContacts(true)
        .catch(() => undefined);
      setEditing(null);
    } catch {
      notify.showErrorPopup(T.error, T.permissionsFailed);
    }
  };

  const revoke = async (item: TimelineItem) => {
    const recipient = item.share?.recipientId || contactId;
    if (!recipient || !item.meeting) {
      notify.showErrorPopup(T.error, T.noRecipient);
      setRevoking(null);
      return;
    }
    try {
      await shareService.revokeShare(item.meeting.id, recipient);
      setItems((held) => held.filter((other) => other.id !== item.id));
      setRevoking(null);
      void props.readHistory();
      void readInbox();
    } catch {
      notify.showErrorPopup(T.error, T.revokeFailed);
    }
  };

  const goToQuote = (from: TimelineItem) => {
    const read = readQuote(from.body ?? "");
    const found = findQuoted(items, { text: read.quote, meetingTitle: read.meetingTitle }, from.id, (body) => readQuote(body).body);
    if (!found) return;
    list.current?.querySelector(`[data-item-id="${CSS.escape(found.id)}"]`)?.scrollIntoView({ block: "center", behavior: "smooth" });
    setPulsing(found.id);
  };

  const replyTo = (item: TimelineItem) => {
    setTarget(item.kind === "text" ? textReplyTarget(item.id, item.body ?? "") : { kind: "meeting", messageId: item.id, label: item.meeting?.title ?? T.meeting });
    field.current?.focus();
  };

  const layout = useMemo(() => bubbleLayout(items), [items]);
  const avatar = <VantrelAvatar name={name} size={28} profilePictureUrl={entry.contact.contact_profile_picture ?? null} userId={entry.contact.contact_user_id ?? null} />;

  return (
    <section className="shares-conversation" aria-label={name}>
      <header className="shares-conversation-head">
        {props.onBack ? (
          <button type="button" className="shares-back" aria-label={T.back} title={T.back} onClick={props.onBack}>
            ←
          </button>
        ) : null}
        <button type="button" className="shares-avatar-button" aria-label={T.openProfile(name)} onClick={() => setProfileOpen(true)}>
          <VantrelAvatar name={name} size={36} profilePictureUrl={entry.contact.contact_profile_picture ?? null} userId={entry.contact.contact_user_id ?? null} />
        </button>
        <h2>{name}</h2>
        <button type="button" className="shares-plus" aria-label={T.shareMeeting} title={T.shareMeeting} onClick={props.onShare}>
          +
        </button>
      </header>
      {building ? (
        <ol className="shares-timeline" aria-busy="true">
          {[0, 1, 2, 3].map((index) => (
            <li key={index} className="shares-bubble shares-bubble--skeleton" />
          ))}
        </ol>
      ) : items.length === 0 ? (
        <EmptyList title={T.noExchange} line={T.noExchangeLine} />
      ) : (
        <ol ref={list} className="shares-timeline" onScroll={onScroll}>
          {items.map((item, index) => (
            <TimelineRow
              key={item.id}
              item={item}
              layout={layout[index] ?? { shape: null, avatar: false }}
              avatar={avatar}
              title={item.meeting ? (props.renamedTitles.get(item.meeting.id) ?? item.meeting.title) : null}
              pulsing={pulsing === item.id}
              onReply={() => replyTo(item)}
              onDelete={item.kind === "text" && item.direction === "outgoing" && isMessageId(item.id) ? () => void remove(item) : null}
              onOpen={() => props.onOpenMeeting(item)}
              onEdit={() => setEditing(item)}
              onRevoke={() => setRevoking(item)}
              onQuote={() => goToQuote(item)}
            />
          ))}
        </ol>
      )}
      <ShareComposer
        fieldRef={field}
        waiting={building}
        onSend={send}
        onShare={props.onShare}
        above={
          target !== null ? (
            <div className="shares-reply-target">
              <span>{target.kind === "meeting" ? T.replyingToMeeting : T.replyingTo}</span> <strong>{target.label}</strong>
              <button type="button" className="shares-ghost" onClick={() => setTarget(null)}>
                {T.cancelReply}
              </button>
            </div>
          ) : null
        }
      />
      {editing?.share && editing.meeting ? (
        <SharePermissionsDialog
          title={editing.meeting.title}
          initial={{ role: editing.share.role, includeTranscript: editing.share.includeTranscript }}
          onSave={(grant) => savePermissions(editing, grant)}
          onClose={() => setEditing(null)}
        />
      ) : null}
      {profileOpen ? <ContactProfileCard contact={entry.contact} onClose={() => setProfileOpen(false)} /> : null}
      {revoking ? <RevokeShareDialog contactName={entry.contact.contact_name ?? null} title={revoking.meeting?.title ?? null} onYes={() => revoke(revoking)} onNo={() => setRevoking(null)} /> : null}
    </section>
  );
}

interface RowProps {
  item: TimelineItem;
  layout: BubbleLayout;
  avatar: ReactNode;
  title: string | null;
  pulsing: boolean;
  onReply: () => void;
  onDelete: (() => void) | null;
  onOpen: () => void;
  onEdit: () => void;
  onRevoke: () => void;
  onQuote: () => void;
}

// A row of the timeline, with the contact's avatar beside it when it ends a
// run of what the contact sent.
function TimelineRow(props: RowProps) {
  const { item, layout, avatar } = props;
  const side = `shares-item ${item.direction === "outgoing" ? "shares-item--out" : "shares-item--in"}${props.pulsing ? " shares-item--pulse" : ""}`;
  return (
    <li className={side} data-item-id={item.id}>
      {item.direction === "incoming" ? (
        <span className="shares-item-avatar" data-avatar-shown={layout.avatar ? "true" : undefined} aria-hidden="true">
          {layout.avatar ? avatar : null}
        </span>
      ) : null}
      <div className="shares-item-content">
        <RowContent {...props} />
      </div>
    </li>
  );
}

function RowContent({ item, layout, title, onReply, onDelete, onOpen, onEdit, onRevoke, onQuote }: RowProps) {
  if (item.kind === "folder_share") {
    return (
      <div className="shares-folder-card">
        <p>{item.direction === "outgoing" ? `${T.youSharedFolder} "${item.folderName ?? ""}"` : `${item.sharerName ?? ""}${T.sharedFolderWithYou}"${item.folderName ?? ""}"`}</p>
        <p className="shares-muted">
          {folderRoleLabel(item.folderRole)} · {relativeTime(item.sharedAt)}
        </p>
      </div>
    );
  }
  if (item.kind === "meeting") {
    const via = typeof item.record?.via_folder_name === "string" ? item.record.via_folder_name : "";
    const seconds = typeof item.record?.duration_seconds === "number" ? item.record.duration_seconds : null;
    return (
      <>
        <SharedMeetingCard title={title || T.untitledMeeting} onOpen={onOpen}>
          {via !== "" ? <p className="shares-muted">{T.viaFolder(via)}</p> : null}
          <p className="shares-muted">
            {relativeTime(item.sharedAt)}
            {seconds !== null ? ` · ${T.minutes(seconds)}` : ""}
          </p>
        </SharedMeetingCard>
        <div className="shares-actions">
          {item.direction === "incoming" ? (
            <TextButton className="shares-ghost" onClick={onReply} label={T.reply} />
          ) : item.share ? (
            <>
              <TextButton className="shares-ghost" onClick={onEdit} label={T.editPermissions} />
              <TextButton className="shares-ghost" onClick={onRevoke} label={T.revoke} />
            </>
          ) : null}
        </div>
      </>
    );
  }
  const read = readQuote(item.body ?? "");
  const quote = read.quote ?? (read.meetingTitle !== null ? `${T.meeting} « ${read.meetingTitle} »` : null);
  return (
    <>
      <div className={`shares-bubble shares-bubble--${layout.shape ?? "single"}`}>
        {quote !== null ? (
          <button type="button" className="shares-quote" title={T.goToQuoted} aria-label={`${T.goToQuoted} : ${quote}`} onClick={onQuote}>
            {quote}
          </button>
        ) : null}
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
    </>
  );
}
