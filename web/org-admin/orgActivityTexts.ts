// The texts of the organisation's metrics, alerts, journal and support pages.

import { plural } from "../ui/plural";

export const periodLabel = (days: number): string => `${days}j`;

export const metricsTexts = {
  title: "Métriques",
  subtitle: "Usage agrégé sur l’organisation + sous-organisations descendantes.",
  metric: "Métrique",
  period: "Période",
  failed: "Impossible de charger les métriques.",
  total: "Total période",
  average: "Moyenne / jour",
  today: "Aujourd’hui",
  chartTitle: (label: string, days: number): string => `${label} — ${days} derniers jours`,
  noPoint: "Aucune donnée sur la période.",
  tooltip: (date: string, value: number): string => `${date} — ${value}`,
  breakdown: "Par organisation",
  breakdownNote: "Compteurs locaux (non agrégés sur descendants).",
  columns: ["Organisation", "Membres", "Réunions", "Minutes", "Échecs"] as const,
  root: "(racine)",
  noBreakdown: "Aucune donnée.",
  loading: "Chargement…",
} as const;

export const alertsTexts = {
  title: "Alertes & événements",
  subtitle: "Flux des événements récents sur l’organisation + sous-organisations.",
  unread: (n: number): string => `${n} non ${plural(n, "lue")}`,
  failed: "Impossible de charger les alertes.",
  errors: "Erreurs",
  warnings: "Avertissements",
  infos: "Informations",
  severity: "Sévérité",
  type: "Type",
  period: "Période",
  unreadOnly: "Non lues uniquement",
  none: "Aucune alerte",
  noneHint: "Tout va bien sur cette période.",
  live: "Live",
  unreadMark: "Non lue",
  markRead: "Marquer comme lue",
  markAll: "Tout marquer comme lu",
  loading: "Chargement…",
  markFailed: "[OrgAlerts] mark read failed",
  markAllFailed: "[OrgAlerts] mark all read failed",
} as const;

export const journalTexts = {
  title: "Journal d'activité",
  subtitle: "Trace en ajout seul des actions des administrateurs de l’organisation : rien n’y est modifié ni effacé.",
  family: "Type d'action",
  includeDescendants: "Inclure sous-organisations",
  search: "Rechercher (email, nom, type)…",
  failed: "Impossible de charger le journal.",
  none: "Aucun événement",
  noMatch: "Aucun résultat pour ces filtres.",
  noActivity: "Aucune activité tracée pour le moment.",
  previous: "← Précédent",
  next: "Suivant →",
  within: (organisation: string): string => `Dans ${organisation}`,
  export: "Exporter CSV",
  exportFailed: "Impossible d'exporter le journal.",
  error: "Erreur",
  loading: "Chargement…",
} as const;

export const supportTexts = {
  title: "Support Vantrel",
  create: "Nouveau ticket",
  list: "Mes tickets",
  none: "Aucun ticket. Signalez un bug ou posez une question à l'équipe Vantrel.",
  listFailed: "Impossible de charger les tickets.",
  detailFailed: "Impossible de charger ce ticket.",
  unreadMark: "Non lu",
  dialog: "Nouveau ticket support",
  subject: "Sujet",
  message: "Message",
  send: "Envoyer",
  cancel: "Annuler",
  createFailed: "Création du ticket impossible.",
  sendFailed: "Impossible d'envoyer le message",
  loading: "Chargement…",
} as const;
