// The shared kit's texts, as the user reads them.

export const uiTexts = {
  avatarStyles: "Styles d'avatar",
  avatarStyle: (style: string): string => `Style ${style}`,
  saveValidationTitle: "Réunion terminée",
  saveValidationSubtitle: "Enregistrement sauvegardé avec succès",
  loading: "Chargement",
};
