// Which transcription provider serves a user.

import { useMemo, useState } from "react";

import { transcriptionProviderBadgeClass, transcriptionProviderLabel, transcriptionProviderShortLabel, type TranscriptionProvider } from "../../ui/transcriptionProviders";
import type { AdminService } from "../common/adminService";
import { actionsTexts as texts } from "./texts";
import UserListbox from "./UserListbox";
import { matchesUser, preselectedProvider, type AdminUser } from "./users";
import type { UsersList } from "./useUsersList";
import { useAssignment } from "./useAssignment";
import { AssignRow } from "./AssignRow";

const whoOf = (user: AdminUser): string => user.full_name || user.email || String(user.id);

export function userOption(user: AdminUser): string {
  const who = user.full_name ? `${user.full_name} (${user.email ?? ""})` : (user.email ?? String(user.id));
  return `${who} - [${transcriptionProviderShortLabel(user.transcription_provider)}]`;
}

export default function TranscriptionTab({ service, list, preselected }: { service: AdminService; list: UsersList; preselected: AdminUser | null }) {
  const [search, setSearch] = useState("");
  const [userId, setUserId] = useState("");
  const [provider, setProvider] = useState<TranscriptionProvider>("assemblyai");
  const { busy, send } = useAssignment(list, "[AdminTranscription] assign failed:", texts.assignFailed);
  // The user named by the address, once every user is loaded.
  const [applied, setApplied] = useState<AdminUser | null>(null);
  if (preselected && preselected !== applied) {
    setApplied(preselected);
    setUserId(String(preselected.id));
    setSearch(preselected.email ?? "");
    setProvider(preselectedProvider(preselected.transcription_provider));
  }

  const users = useMemo(() => list.allUsers ?? [], [list.allUsers]);
  const shown = useMemo(() => users.filter((user) => matchesUser(user, search)), [users, search]);
  const chosen = users.find((user) => String(user.id) === userId) ?? null;

  const choose = (user: AdminUser) => {
    setUserId(String(user.id));
    setProvider(preselectedProvider(user.transcription_provider));
  };

  const assign = async () => {
    if (!chosen) return;
    await send(
      async () => {
        await service.setProvider(chosen.id, provider);
        return texts.assigned(transcriptionProviderLabel(provider), whoOf(chosen));
      },
      () => {
        setUserId("");
        setSearch("");
      },
    );
  };

  return (
    <section className="admin-card">
      <h2>{texts.transcriptionTitle}</h2>
      <div className="admin-form">
        <fieldset>
          <label htmlFor="admin-transcription-search">{texts.searchUsers}</label>
          <input id="admin-transcription-search" className="admin-input" type="search" placeholder={texts.searchPlaceholder} value={search} onChange={(event) => setSearch(event.target.value)} />
          <span id="admin-transcription-user-label" className="admin-label">
            {texts.userSelect}
          </span>
          <p className="admin-muted" role="status">
            {list.allLoading ? texts.loadingUsers : chosen ? userOption(chosen) : texts.chooseUser}
          </p>
          <UserListbox
            id="admin-transcription-user"
            labelledBy="admin-transcription-user-label"
            users={shown}
            chosenId={userId}
            isSelected={(user) => String(user.id) === userId}
            onPick={choose}
            rowText={userOption}
          />
        </fieldset>
      </div>
      {chosen ? (
        <>
          <p>
            {texts.currentProvider(whoOf(chosen))} <span className={transcriptionProviderBadgeClass(chosen.transcription_provider)}>{transcriptionProviderLabel(chosen.transcription_provider)}</span>
          </p>
          <div className="admin-provider-choice" role="group" aria-label="Provider">
            {texts.providers.map(([id, first, second]) => (
              <button key={id} type="button" className="admin-provider" aria-pressed={provider === id} onClick={() => setProvider(id)}>
                <strong>{transcriptionProviderLabel(id)}</strong>
                <div className="admin-muted">{first}</div>
                <div className="admin-muted">{second}</div>
              </button>
            ))}
          </div>
          <AssignRow busy={busy} label={texts.assign} busyLabel={texts.assigning} onAssign={() => void assign()} />
        </>
      ) : null}
    </section>
  );
}
