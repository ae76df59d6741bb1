// Words favoured in chosen users' transcriptions.

import { useId, useMemo, useState } from "react";

import type { AdminService } from "../common/adminService";
import { actionsTexts as texts } from "./texts";
import UserListbox from "./UserListbox";
import { matchesUser, splitWords, type AdminUser } from "./users";
import type { UsersList } from "./useUsersList";
import { useAssignment } from "./useAssignment";
import { AssignRow } from "./AssignRow";
import { AlertText } from "../../ui/AlertText";
import { toggled } from "../common/toggled";

const userLine = (user: AdminUser): string => (user.full_name ? `${user.full_name} (${user.email ?? ""})` : (user.email ?? String(user.id)));

export default function WordBoostTab({ service, list, preselected }: { service: AdminService; list: UsersList; preselected: AdminUser | null }) {
  const ids = useId();
  const [words, setWords] = useState("");
  const [search, setSearch] = useState("");
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [problem, setProblem] = useState<string | null>(null);
  const { busy, send } = useAssignment(list, "[AdminWordBoost] assign failed:", texts.wordsFailed);
  const [applied, setApplied] = useState<AdminUser | null>(null);
  if (preselected && preselected !== applied) {
    setApplied(preselected);
    setSelected((was) => new Set([...was, String(preselected.id)]));
    setSearch(preselected.email ?? "");
  }

  const users = useMemo(() => list.allUsers ?? [], [list.allUsers]);
  const shown = useMemo(() => users.filter((user) => matchesUser(user, search)), [users, search]);
  const chosenShown = useMemo(() => shown.filter((user) => selected.has(String(user.id))).length, [shown, selected]);
  const allShownSelected = shown.length > 0 && chosenShown === shown.length;

  const flip = (id: string) => setSelected((was) => toggled(was, id));
  const flipAll = () =>
    setSelected((was) => {
      const next = new Set(was);
      for (const user of shown) {
        if (allShownSelected) next.delete(String(user.id));
        else next.add(String(user.id));
      }
      return next;
    });

  const assign = async () => {
    const list_ = splitWords(words);
    if (list_.length === 0) return setProblem(texts.noWord);
    if (selected.size === 0) return setProblem(texts.noUser);
    setProblem(null);
    await send(
      async () => {
        const ids_ = users.filter((user) => selected.has(String(user.id))).map((user) => user.id);
        const reply = await service.assignWords(list_, ids_.length > 0 ? ids_ : [...selected]);
        return reply.message ?? texts.wordsAssigned(reply.updated_count ?? 0);
      },
      () => {
        setWords("");
        setSelected(new Set());
      },
    );
  };

  return (
    <section className="admin-card">
      <h2>{texts.wordBoostTitle}</h2>
      <p>{texts.wordBoostIntro}</p>
      <AlertText className="admin-error" text={problem} />
      <div className="admin-form">
        <fieldset disabled={busy}>
          <label htmlFor={`${ids}-words`}>{texts.words}</label>
          <textarea id={`${ids}-words`} className="admin-textarea" aria-describedby={`${ids}-hint`} value={words} onChange={(event) => setWords(event.target.value)} />
          <p id={`${ids}-hint`} className="admin-muted">
            {texts.wordsHint}
          </p>
          <label htmlFor={`${ids}-search`}>{texts.searchUsers}</label>
          <input id={`${ids}-search`} className="admin-input" type="search" placeholder={texts.searchPlaceholder} value={search} onChange={(event) => setSearch(event.target.value)} />
        </fieldset>
      </div>
      <div className="admin-toolbar">
        <span id={`${ids}-users-label`}>{texts.selected(chosenShown, shown.length)}</span>
        <button type="button" className="admin-button" onClick={flipAll} disabled={shown.length === 0}>
          {allShownSelected ? texts.deselectAll : texts.selectAll}
        </button>
      </div>
      <div className="admin-user-pick">
        {list.allLoading && users.length === 0 ? <p>{texts.loadingUsers}</p> : null}
        {!list.allLoading && shown.length === 0 ? <p>{texts.noUsers}</p> : null}
        {shown.length > 0 ? (
          <UserListbox
            id={`${ids}-users`}
            labelledBy={`${ids}-users-label`}
            users={shown}
            multiple
            isSelected={(user) => selected.has(String(user.id))}
            onPick={(user) => flip(String(user.id))}
            rowText={userLine}
          />
        ) : null}
      </div>
      <AssignRow busy={busy} label={texts.assignWords} busyLabel={texts.assigningWords} onAssign={() => void assign()} />
    </section>
  );
}
