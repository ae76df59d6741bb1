// The texts of the back office's organisation screens that are counted or
// built: the rows' and figures' lines, and the member dialog's.

import { plural } from "../../ui/plural";
import { CARD_CANDIDATES_MAX, formatActivityAge } from "./organizations";

export const orgCountText = (nodes: number, roots: number) => `${nodes} ${plural(nodes, "nœud")} · ${roots} racine(s)`;
export const membersText = (count: number) => `${count} ${plural(count, "membre")}`;
export const subOrgsText = (count: number) => `${count} ${plural(count, "sous-org")}`;
export const packText = (minutesOwn: number) => `Pack ${Math.round(minutesOwn / 60)}h/mois`;
export const activityText = (at: string | null | undefined, now?: number) => (at ? `Activité ${formatActivityAge(at, now)}` : "Aucune activité");

// "{n} réunion[s] (30j)": the card view leaves the "s" out for exactly 1.
export const meetings30dText = (count: number) => `${count} ${count === 1 ? "réunion" : "réunions"} (30j)`;

// The card view's member dialog: what its empty candidate list says, and
// the line below the list.
export function candidatesEmptyText(usersLoaded: number, search: string): string {
  if (usersLoaded === 0) return "Chargement des utilisateurs...";
  return search.trim() !== "" ? "Aucun utilisateur trouvé" : "Tous les utilisateurs sont déjà membres";
}

export const candidatesFootText = (usersLoaded: number) =>
  usersLoaded > CARD_CANDIDATES_MAX ? `${usersLoaded} utilisateurs chargés. Utilisez la recherche pour trouver quelqu'un.` : "Utilisez la recherche pour trouver des utilisateurs spécifiques";
