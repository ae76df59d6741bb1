// "Membres – {name}": the organisation's members, read each time it opens;
// a failed read keeps the list shown before.

import { useEffect, useState } from "react";

import { AdminModal, CloseButtonRow } from "../ui/AskDialog";
import { organizationService, type Organization, type OrganizationMember } from "../data";
import { pageLogger } from "../shell/pageLogger";
import { VantrelAvatar } from "../ui/VantrelAvatar";
import { memberRoleLabel } from "./groupTimeline";
import { orgTexts as T } from "./texts";

const memberName = (member: OrganizationMember) => member.user_full_name || member.user_email || T.member;

export function OrgMembersDialog({
  organization,
  held,
  onRead,
  onClose,
}: {
  organization: Organization;
  held: OrganizationMember[] | null;
  onRead: (orgId: string, members: OrganizationMember[]) => void;
  onClose: () => void;
}) {
  const [reading, setReading] = useState(true);
  useEffect(() => {
    let live = true;
    organizationService
      .getOrganizationMembers(organization.id)
      .then(
        (members) => {
          if (live) onRead(organization.id, Array.isArray(members) ? members : []);
        },
        (failure: unknown) => pageLogger.warn("[shares] members unread:", failure),
      )
      .finally(() => {
        if (live) setReading(false);
      });
    return () => {
      live = false;
    };
  }, [organization.id, onRead]);

  const members = held ?? [];
  return (
    <AdminModal open title={T.membersTitle(organization.name)} onClose={onClose}>
      {reading && members.length === 0 ? (
        <span className="kit-spinner kit-spinner--large kit-spinner--grey" aria-label={T.loading} />
      ) : members.length === 0 ? (
        <p>{T.noMember}</p>
      ) : (
        <ul className="shares-members">
          {members.map((member) => (
            <li key={member.id || member.user_id}>
              <VantrelAvatar name={memberName(member)} size={32} profilePictureUrl={member.user_profile_picture_url ?? null} variant={member.user_avatar_variant ?? null} userId={member.user_id} />
              <span className="shares-member-names">
                <strong>{memberName(member)}</strong>
                <span className="shares-muted">{member.user_email ?? ""}</span>
              </span>
              <span className="shares-muted">{memberRoleLabel(member.role)}</span>
            </li>
          ))}
        </ul>
      )}
      <CloseButtonRow label={T.close} onClose={onClose} />
    </AdminModal>
  );
}
