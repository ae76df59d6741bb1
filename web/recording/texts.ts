// The recording feature's texts.

export const recordingTexts = {
  webMode: "Corix non disponible - vous êtes en mode web",
  closeTitle: "Êtes-vous sûr ?",
  closeMessage: "Un enregistrement est en cours. Êtes-vous sûr de vouloir quitter Vantrel ? L'enregistrement en cours sera perdu.",
  defaultMeetingTitle: "Réunion",
  summaryDoneTitle: "Synthèse terminée",
  summaryDone: (title: string) => `"${title}" est prêt`,
  errorTitle: "Erreur",
  summaryFailed: (title: string) => `La synthèse automatique de "${title}" a échoué.`,
  summaryStartFailed: (title: string) => `Impossible de lancer la synthèse automatique pour "${title}".`,
  dismiss: "Masquer",
} as const;
