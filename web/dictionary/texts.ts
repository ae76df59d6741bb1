// The dictionary page's texts, as the user reads them.

export const dictionaryTexts = {
  title: "Apprenez vos mots à Vantrel",
  intro: "Ajoutez votre vocabulaire métier. Vantrel les reconnaîtra automatiquement dans vos échanges.",
  fieldPlaceholder: "EBITDA, earn-out, Claire Dubois...",
  fieldLabel: "Nouveau mot",
  add: "Ajouter",
  examplesTitle: "Essayez avec ces exemples",
  searchPlaceholder: "Rechercher un terme...",
  searchLabel: "Rechercher un terme",
  noMatch: "Aucun terme trouvé.",
  orgTooltip: "Attribué par votre organisation",
  error: "Erreur",
  duplicate: "Ce mot existe déjà dans la liste",
  saveFailed: "Impossible de sauvegarder",
  addedTitle: "Mot ajouté",
  added: (word: string): string => `« ${word} » a été ajouté à votre dictionnaire`,
  loadLog: "Impossible de charger le vocabulaire:",
  loadFailed: "Impossible de charger votre vocabulaire : il ne peut pas être modifié pour l'instant.",
  retry: "Réessayer",
  saving: "Enregistrement…",
  edit: (word: string): string => `Modifier « ${word} »`,
  remove: (word: string): string => `Retirer « ${word} »`,
  editLabel: "Modifier le mot",
  loading: "Chargement du vocabulaire",
} as const;

// Offered to a user whose lists are both empty, in this order.
export const DICTIONARY_EXAMPLES: readonly string[] = [
  "EBITDA",
  "clause de non-concurrence",
  "Claire Dubois",
  "garantie de passif",
  "NDA",
  "earn-out",
  "Airbus",
  "due diligence",
  "RGPD",
  "KPI",
  "SPA",
  "BNP Paribas",
];
