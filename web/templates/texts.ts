// The templates page's texts, as the user reads them.

export const templatesTexts = {
  logoAlt: "Vantrel",
  title: "Modèles de synthèse sur mesure",
  intro: "Créez des comptes-rendus parfaitement adaptés à votre entreprise, votre secteur et vos processus.",
  whyTitle: "Pourquoi un modèle personnalisé ?",
  benefits: [
    ["Adapté à votre métier", "Des synthèses qui utilisent votre vocabulaire spécifique."],
    ["Format sur mesure", "Structure de compte-rendu personnalisée."],
    ["Votre identité visuelle", "Intégrez votre logo dans les exports."],
    ["Sections personnalisées", "Points clés, décisions, actions configurables."],
    ["Verbiage spécialisé", "Terminologie adaptée à votre secteur."],
    ["Gain de temps", "Synthèses prêtes à être partagées."],
  ] as const,
  includedTitle: "Ce que comprend votre modèle",
  included: [
    "Configuration du vocabulaire métier",
    "Structure de synthèse personnalisée",
    "Intégration de votre logo",
    "Format d'export sur mesure (PDF, Word)",
    "Sections configurables",
    "Terminologie spécifique à votre secteur",
    "Formation de vos équipes",
    "Support technique dédié",
  ] as const,
  formTitle: "Demander un modèle personnalisé",
  formIntro: "Sélectionnez vos besoins et nous vous recontacterons sous 24h.",
  interests: "Qu'est-ce qui vous intéresse ?",
  name: "Nom *",
  namePlaceholder: "Votre nom",
  email: "Email *",
  emailPlaceholder: "prenom.nom@entreprise.fr",
  company: "Entreprise",
  companyPlaceholder: "Nom de votre entreprise",
  phone: "Téléphone",
  message: "Message",
  messagePlaceholder: "Décrivez vos besoins spécifiques...",
  emailInvalid: "Adresse e-mail invalide : elle doit contenir un « @ » et un domaine (ex. prenom.nom@entreprise.fr)",
  phoneIncomplete: "Numéro incomplet — vérifiez le nombre de chiffres pour le pays sélectionné.",
  missingFields: "Veuillez remplir au moins votre nom et votre email.",
  defaultMessage: "Demande d'information sur les modèles personnalisés.",
  sendFailed: "Une erreur est survenue lors de l'envoi. Veuillez réessayer.",
  submit: "Envoyer ma demande",
  submitShort: "Envoyer",
  sending: "Envoi en cours...",
  sendingShort: "Envoi...",
  sentTitle: "Message envoyé !",
  sentBody: "Nous vous répondrons dans les plus brefs délais.",
  sendAnother: "Envoyer un autre message",
  errorTitle: "Erreur lors de l'envoi",
  errorFallback: "Une erreur est survenue. Veuillez réessayer.",
  retry: "Réessayer",
  footer: "Réponse sous 24h • Devis gratuit • Sans engagement",
} as const;

// The needs a request may name (id, label), in this order.
export const TEMPLATE_REQUEST_CATEGORIES: readonly (readonly [string, string])[] = [
  ["vocabulaire", "Vocabulaire métier"],
  ["format", "Format personnalisé"],
  ["identite", "Identité visuelle"],
  ["sections", "Sections sur mesure"],
  ["autre", "Autre"],
];

// Where the request page sends people who would rather write.
export const MAKER_CONTACT_EMAIL = "contact@vantrel.app";
