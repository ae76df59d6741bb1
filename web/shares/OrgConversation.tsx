// An organisation's group conversation: the meetings shared with the
// organisation and its members' last 100 messages in one time line, marked
// read when opened and as messages arrive, with the composer (no replies
// here) and the deletion of one's own messages.

import { useCallback, useEffect, useRef, useState } from "react";

import { getOrganizationLogoUrl, idText, isMessageId, MESSAGES_READ, organizationService, orgConversationService, type GroupMessage, type Organization, type OrganizationMeeting } from "../data";
import { useNotification } from "../shell/NotificationProvider";
import { pageLogger } from "../shell/pageLogger";
import { useServerEvents } from "../shell/useServerEvents";
import { VantrelAvatar } from "../ui/VantrelAvatar";
import { EmptyList } from "./EmptyList";
import { authorOf, buildGroupTimeline, orgInitials, runEdges, withMessage, type GroupItem } from "./groupTimeline";
import { ShareComposer } from "./ShareComposer";
import { relativeTime } from "./shareInbox";
import { SharedMeetingCard } from "./SharedMeetingCard";
import { orgTexts as T, sharesTexts } from "./texts";

export interface OrgConversationProps {
  organization: Organization;
  currentUserId: string | null;
  // Raised after the wizard shared meetings here: they are read again.
  meetingsVersion: number;
  onShare: () => void;
  onMembers: () => void;
  onOpenMeeting: (meeting: OrganizationMeeting) => void;
  // On a narrow window, the way back to the list.
  onBack: (() => void) | null;
}

export function OrgLogo({ organization, size }: { organization: Organization; size: number }) {
  const address = getOrganizationLogoUrl(organization.logo_url);
  const [failed, setFailed] = useState(false);
  return address !== null && !failed ? (
    <img className="shares-org-logo" src={address} alt="" width={size} height={size} onError={() => setFailed(true)} />
  ) : (
    <span className="shares-org-logo shares-org-logo--letters" style={{ width: size, height: size }} aria-hidden="true">
      {orgInitials(organization.name)}
    </span>
  );
}

export function OrgConversation({ organization, currentUserId, meetingsVersion, onShare, onMembers, onOpenMeeting, onBack }: OrgConversationProps) {
  const notify = useNotification();
  const orgId = organization.id;
  const [meetings, setMeetings] = useState<OrganizationMeeting[] | null>(null);
  const [messages, setMessages] = useState<GroupMessage[]>([]);
  const field = useRef<HTMLTextAreaElement>(null);
  const list = useRef<HTMLOListElement>(null);

  const toBottom = useCallback((smooth: boolean) => {
    requestAnimationFrame(() => list.current?.scrollTo({ top: list.current.scrollHeight, behavior: smooth ? "smooth" : "auto" }));
  }, []);
  const markRead = useCallback(() => {
    orgConversationService.markOrgConversationRead(orgId).catch((failure: unknown) => pageLogger.warn("[shares] group read mark failed:", failure));
  }, [orgId]);

  useEffect(() => {
    let live = true;
    organizationService.getOrganizationMeetings(orgId).then(
      (listed) => {
        if (live) setMeetings(Array.isArray(listed) ? listed : []);
      },
      (failure: unknown) => pageLogger.warn("[shares] group meetings unread:", failure),
    );
    return () => {
      live = false;
    };
  }, [orgId, meetingsVersion]);

  useEffect(() => {
    let live = true;
    orgConversationService.getOrgConversationMessages(orgId, { limit: MESSAGES_READ }).then(
      (reply) => {
        if (!live) return;
        setMessages(reply.messages);
        if (reply.conversation_id) markRead();
        toBottom(false);
      },
      (failure: unknown) => pageLogger.warn("[shares] group messages unread:", failure),
    );
    return () => {
      live = false;
    };
  }, [orgId, markRead, toBottom]);

  useServerEvents((event) => {
    if (idText(event.organization_id) !== orgId) return;
    if (event.type === "org_message.created") {
      const message = event.message as GroupMessage | undefined;
      if (!message || typeof message.id !== "string") return;
      setMessages((held) => withMessage(held, message));
      markRead();
      toBottom(true);
    } else if (event.type === "org_message.deleted" && typeof event.message_id === "string") {
      const gone = event.message_id;
      setMessages((held) => held.filter((message) => message.id !== gone));
    }
  });

  const send = async (text: string) => {
    if (text.trim() === "") return;
    try {
      const reply = await orgConversationService.sendOrgConversationMessage(orgId, text);
      setMessages((held) => withMessage(held, reply.message));
      toBottom(true);
    } catch {
      notify.showErrorPopup(sharesTexts.error, T.sendFailed);
    }
  };

  // Gone at once; shown again when the backend refuses.
  const remove = async (message: GroupMessage) => {
    setMessages((held) => held.filter((other) => other.id !== message.id));
    try {
      await orgConversationService.deleteOrgConversationMessage(orgId, message.id);
    } catch {
      setMessages((held) => withMessage(held, message));
      notify.showErrorPopup(sharesTexts.error, T.deleteFailed);
    }
  };

  const items = buildGroupTimeline(meetings ?? [], messages, currentUserId);
  const edges = runEdges(items);

  return (
    <section className="shares-conversation" aria-label={organization.name}>
      <header className="shares-conversation-head">
        {onBack ? (
          <button type="button" className="shares-back" aria-label={sharesTexts.back} title={sharesTexts.back} onClick={onBack}>
            ←
          </button>
        ) : null}
        <OrgLogo organization={organization} size={36} />
        <div className="shares-head-names">
          <h2>{organization.name}</h2>
          <p className="shares-muted">{T.group}</p>
        </div>
        <button type="button" className="shares-plus" aria-label={sharesTexts.shareMeeting} title={sharesTexts.shareMeeting} onClick={onShare}>
          +
        </button>
        <button type="button" className="shares-ghost" onClick={onMembers}>
          {T.members}
        </button>
      </header>
      {meetings === null && messages.length === 0 ? (
        <div className="shares-empty" aria-busy="true">
          <span className="kit-spinner kit-spinner--large kit-spinner--grey" aria-label={T.loading} />
        </div>
      ) : items.length === 0 ? (
        <EmptyList title={T.emptyTitle} line={T.emptyLine} />
      ) : (
        <ol ref={list} className="shares-timeline">
          {items.map((item, index) => (
            <GroupRow
              key={item.id}
              item={item}
              first={edges[index]?.first ?? true}
              last={edges[index]?.last ?? true}
              onOpen={onOpenMeeting}
              onDelete={item.kind === "text" && item.outgoing && isMessageId(item.id) ? () => void remove(item.message) : null}
            />
          ))}
        </ol>
      )}
      <ShareComposer fieldRef={field} waiting={false} onSend={send} onShare={onShare} />
    </section>
  );
}

function GroupRow({ item, first, last, onOpen, onDelete }: { item: GroupItem; first: boolean; last: boolean; onOpen: (meeting: OrganizationMeeting) => void; onDelete: (() => void) | null }) {
  const side = `shares-item ${item.outgoing ? "shares-item--out" : "shares-item--in"}`;
  const author =
    item.kind === "text"
      ? { name: authorOf(item.message), picture: item.message.sender_profile_picture ?? null, variant: item.message.sender_avatar_variant ?? null, id: item.message.sender_user_id }
      : { name: item.meeting.shared_by_name ?? T.member, picture: item.meeting.shared_by_profile_picture ?? null, variant: null, id: item.meeting.shared_by };
  const avatar =
    !item.outgoing && last ? (
      <VantrelAvatar name={author.name} size={28} profilePictureUrl={author.picture} variant={author.variant} userId={author.id === null || author.id === undefined ? null : String(author.id)} />
    ) : null;
  if (item.kind === "meeting") {
    const { meeting } = item;
    const open = () => onOpen(meeting);
    return (
      <li className={side} data-item-id={item.id}>
        <div className="shares-row-with-avatar">
          {avatar}
          <SharedMeetingCard title={meeting.meeting_title || T.untitledMeeting} onOpen={open}>
            <p className="shares-muted">
              {relativeTime(meeting.shared_at)} · {sharesTexts.minutes(meeting.meeting_duration_seconds ?? 0)}
              {item.outgoing ? "" : ` • ${meeting.shared_by_name ?? ""}`}
            </p>
          </SharedMeetingCard>
        </div>
      </li>
    );
  }
  return (
    <li className={side} data-item-id={item.id}>
      {!item.outgoing && first ? <span className="shares-author">{author.name}</span> : null}
      <div className="shares-row-with-avatar">
        {avatar}
        <div className="shares-bubble">
          <p className="shares-body">{item.message.body ?? ""}</p>
          <span className="shares-time">{relativeTime(item.message.created_at)}</span>
        </div>
      </div>
      {onDelete ? (
        <div className="shares-actions">
          <button type="button" className="shares-ghost" onClick={onDelete}>
            {sharesTexts.delete}
          </button>
        </div>
      ) : null}
    </li>
  );
}
