// The back office's texts that its sections share: the guard, the frame
// around every section and the onboarding questionnaire's answers.

export const guardTexts = {
  checking: "Vérification des droits administrateur…",
  refused: "Accès refusé. Cette page est réservée aux administrateurs.",
} as const;

export const shellTexts = {
  subtitle: "Vue super-admin de la plateforme Vantrel",
  navigation: "Navigation administration",
  heading: "Administration",
  collapse: "Réduire la sidebar",
  expand: "Étendre la sidebar",
  tabs: "Onglets de la section",
  loading: "Chargement…",
  liveHeading: "Sessions live & uploads en cours",
  elsewhere: "Cet onglet n'est pas encore disponible dans cette version.",
  securityCards: [
    ["2FA TOTP", "Activation auth à 2 facteurs pour comptes admin"],
    ["Sessions actives", "Voir et révoquer les sessions ouvertes par utilisateur"],
    ["IP allowlist", "Restreindre l’accès admin à certaines IP"],
    ["Devices connectés", "Liste des appareils par compte (révocable)"],
  ] as const,
  success: "Succès",
  error: "Erreur",
} as const;

export const ONBOARDING_LABELS = {
  usage: { meetings: "Réunions professionnelles", courses: "Cours / Conférences", interviews: "Interviews / Entretiens", notes: "Prise de notes personnelle", other: "Autre" },
  status: { student: "Étudiant", employee: "Salarié", freelance: "Indépendant / Freelance", company: "Dirigeant / Entreprise" },
  sector: {
    tech: "Technologie / IT",
    consulting: "Conseil / Services",
    health: "Santé / Médical",
    legal: "Juridique / Droit",
    education: "Éducation / Formation",
    finance: "Finance / Banque / Assurance",
    public: "Secteur public / Collectivités",
    media: "Médias / Communication",
    other: "Autre secteur",
  },
  discovery: { social: "Réseaux sociaux", wordofmouth: "Bouche à oreille", search: "Recherche Google", press: "Article / Presse", other: "Autre" },
} as const;
