// The organisation area's own texts: its frame and its dashboard (the
// activity pages keep theirs in orgActivityTexts.ts).

export const frameTexts = {
  back: "Retour à l'application",
  breadcrumb: "Fil d'Ariane",
  mode: "Mode Admin",
  nav: "Administration de l'organisation",
  organisation: "Organisation",
};

export const dashboardTexts = {
  title: "Dashboard",
  aggregated: "Vue agrégée — aucun contenu privé n'est exposé.",
  period: "Période",
  failed: "Impossible de charger les métriques de l'organisation.",
  members: "Membres",
  membersHint: "Sur l'org + sous-orgs",
  meetings: "Réunions",
  lastDays: (days: number) => `Sur ${days} derniers jours`,
  duration: "Durée totale",
  durationHint: (minutes: string, days: number) => `${minutes} min · ${days} derniers jours`,
  subOrgs: "Sous-orgs",
  subOrgsHint: "Descendantes",
  allowance: "Pack d'heures",
  allowanceUsed: "Pack d'heures utilisé",
  usage: "Usage — minutes par jour",
  noUsage: "Aucune donnée sur la période sélectionnée.",
  podium: "Top 3 contributeurs",
  noPodium: "Pas encore de contributeurs sur la période.",
  minutes: " min",
};

// What the area's lists share.
export const listTexts = {
  loading: "Chargement",
  actions: "Actions",
  pages: "Pages",
};
