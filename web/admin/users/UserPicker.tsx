// A user chosen among the shell's users: a search on e-mail or name and a
// select of the first hundred matches.

import { useId, useState } from "react";

import { pickableUsers } from "../operations/integrations";
import type { AdminUser } from "./users";
import { SearchField } from "../common/SearchField";

export interface UserPickerProps {
  users: readonly AdminUser[];
  chosen: string;
  onChoose: (userId: string) => void;
  searchLabel: string;
  emptyChoice: string;
  label?: string;
}

export function UserPicker({ users, chosen, onChoose, searchLabel, emptyChoice, label }: UserPickerProps) {
  const id = useId();
  const [search, setSearch] = useState("");
  const shown = pickableUsers(users, search);
  // The chosen user stays listed whatever the search.
  const chosenUser = chosen ? users.find((user) => String(user.id) === chosen) : undefined;
  const options = chosenUser && !shown.includes(chosenUser) ? [chosenUser, ...shown] : shown;
  return (
    <div className="user-picker">
      {label ? <label htmlFor={`${id}-select`}>{label}</label> : null}
      <SearchField label={searchLabel} value={search} onChange={setSearch} />
      <select id={`${id}-select`} className="admin-input" aria-label={label ?? emptyChoice} value={chosen} onChange={(event) => onChoose(event.target.value)}>
        <option value="">{emptyChoice}</option>
        {options.map((user) => (
          <option key={String(user.id)} value={String(user.id)}>
            {user.email ?? ""}
            {user.full_name ? ` (${user.full_name})` : ""}
          </option>
        ))}
      </select>
    </div>
  );
}
