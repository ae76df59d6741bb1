// The floating pill's texts.
export const pillTexts = {
  toolbar: "Vantrel",
  launch: "Lancer Vantrel",
  delete: "Supprimer",
  pause: "Pause",
  pauseTitle: "Pause / Reprendre",
  stop: "Terminer",
  stopTitle: "Terminer et envoyer",
  back: "Revenir",
  confirmDelete: "Confirmer la suppression",
  ctrl: "Ctrl",
  cmd: "⌘",
  shift: "⇧",
} as const;
