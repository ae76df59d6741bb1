// The recording feature's texts.

export const recordingTexts = {
  webMode: "Corix non disponible - vous êtes en mode web",
  closeTitle: "Quitter Vantrel ?",
  closeMessage: "Un enregistrement est en cours. Il sera arrêté et sauvegardé, puis Vantrel se fermera.",
  closeConfirm: "Sauvegarder et quitter",
  closeCancel: "Annuler",
  defaultMeetingTitle: "Réunion",
  summaryDoneTitle: "Synthèse terminée",
  summaryDone: (title: string) => `"${title}" est prêt`,
  errorTitle: "Erreur",
  summaryFailed: (title: string) => `La synthèse automatique de "${title}" a échoué.`,
  summaryStartFailed: (title: string) => `Impossible de lancer la synthèse automatique pour "${title}".`,
  dismiss: "Masquer",
} as const;
