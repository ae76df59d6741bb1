// The shared components' texts.

export const richTextTexts = {
  placeholder: "Commencez à écrire...",
  undo: "Annuler",
  redo: "Rétablir",
  textStyle: "Style de texte",
  styles: { normal: "Normal", 1: "Titre 1", 2: "Titre 2", 3: "Titre 3" },
  bold: "Gras (Ctrl+B)",
  italic: "Italique (Ctrl+I)",
  underline: "Souligné (Ctrl+U)",
  highlight: "Surligner",
  textColour: "Couleur du texte",
  bulletList: "Liste à puces",
  orderedList: "Liste numérotée",
  link: "Lien",
  linkPrompt: "URL du lien:",
  table: "Tableau",
  insertTable: "Insérer un tableau",
  columnBefore: "Colonne avant",
  columnAfter: "Colonne après",
  rowBefore: "Ligne avant",
  rowAfter: "Ligne après",
  deleteColumn: "Supprimer colonne",
  deleteRow: "Supprimer ligne",
  deleteTable: "Supprimer tableau",
  clearFormatting: "Effacer le formatage",
  toolbar: "Mise en forme",
  loading: "Chargement",
} as const;

export const sharedTexts = {
  firstSpeaker: "Intervenant 1",
  logoOf: (name: string) => `Logo de ${name}`,
} as const;

export const uiTexts = {
  avatarStyles: "Styles d'avatar",
  avatarStyle: (style: string): string => `Style ${style}`,
  saveValidationTitle: "Réunion terminée",
  saveValidationSubtitle: "Enregistrement sauvegardé avec succès",
  loading: "Chargement",
};

export const readFailedTexts = {
  retry: "Réessayer",
};
