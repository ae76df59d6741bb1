// The onboarding's texts, as the user reads them.

// A refused permission: where the system turns it on again.
const deniedIn = (place: string) => (title: string) => `Activez « ${title} » dans ${place}, puis revenez ici.`;

// The first sign-in's questionnaire.
export const onboardingTexts = {
  dialogLabel: "Questionnaire de bienvenue",
  steps: "Étapes",
  stepDot: (n: number, total: number) => `Étape ${String(n)} sur ${String(total)}`,
  back: "Retour",
  next: "Continuer",
  skip: "Passer",
  start: "Commencer",
  later: "Configurer plus tard",
  persona: {
    title: "Bienvenue sur Vantrel",
    text: "Pour personnaliser votre expérience, quelle situation vous décrit le mieux ?",
    footer: "Vous pourrez modifier ce choix à tout moment depuis vos paramètres.",
    choices: [
      ["cabinet", "Cabinet / profession libérale", "Avocat, médecin, notaire, expert-comptable…"],
      ["collectivite", "Collectivité / secteur public", "Mairie, agglomération, ministère, école…"],
      ["entreprise", "En entreprise, commercial ou conseil", "Commerciaux, consultants, chef·fes de projet…"],
      ["independant", "Indépendant / freelance", "Indépendant, micro-entrepreneur, coach…"],
    ] as const,
  },
  phone: { title: "Votre numéro de téléphone", text: "Pour vous contacter si nécessaire", label: "Numéro de téléphone", hint: "Vous pouvez saisir avec ou sans le 0 au début (ex. 6 12 34 56 78)" },
  usage: {
    title: "Comment allez-vous utiliser Vantrel ?",
    text: "Sélectionnez un ou plusieurs usages",
    choices: [
      ["meetings", "Réunions professionnelles"],
      ["courses", "Cours / Conférences"],
      ["interviews", "Interviews / Entretiens"],
      ["notes", "Prise de notes personnelle"],
      ["other", "Autre"],
    ] as const,
  },
  status: {
    title: "Quel est votre statut ?",
    text: "Pour mieux personnaliser votre expérience",
    choices: [
      ["student", "Étudiant"],
      ["employee", "Salarié"],
      ["freelance", "Indépendant / Freelance"],
      ["company", "Dirigeant / Entreprise"],
    ] as const,
  },
  company: { title: "Nom de votre entreprise", employee: "Dans quelle entreprise travaillez-vous ?", company: "Pour personnaliser vos documents", placeholder: "Nom de l'entreprise" },
  source: {
    title: "Comment avez-vous connu Vantrel ?",
    text: "Aidez-nous à mieux comprendre notre audience",
    choices: [
      ["social", "Réseaux sociaux"],
      ["wordofmouth", "Bouche à oreille"],
      ["search", "Recherche Google"],
      ["press", "Article / Presse"],
      ["other", "Autre"],
    ] as const,
  },
  platform: {
    title: "Comment utiliserez-vous Vantrel ?",
    text: "Choisissez votre plateforme principale — vous pourrez toujours utiliser les autres",
    recommended: "Recommandé",
    choices: [
      ["desktop", "Réunions en visio sur mon ordinateur", "L'app desktop enregistre Zoom, Teams, Meet…"],
      ["mobile", "Réunions en présentiel", "L'app mobile capture l'audio sur place puis upload."],
      ["webapp", "J'ai déjà un enregistrement à uploader", "Glissez votre fichier audio dans le navigateur."],
    ] as const,
  },
  permissions: {
    title: "Autorisations système",
    text: (system: string) => `Vantrel a besoin de ces permissions ${system} pour fonctionner correctement. Vous pouvez les modifier plus tard dans les réglages système.`,
    notifTitle: "Notifications (optionnel)",
    notifText: "Pour vous prévenir des réunions à venir et des transcriptions terminées",
    micTitle: "Microphone",
    micText: "Pour enregistrer votre voix pendant les réunions",
    granted: "Activé",
    pending: "En attente…",
    openSettings: "Ouvrir Réglages",
    retry: "Réessayer",
    enable: "Activer",
    restricted: "Bloquée par une politique système (MDM / contrôle parental).",
    deniedWindows: deniedIn("Paramètres → Confidentialité"),
    deniedMac: deniedIn("Réglages → Confidentialité"),
    deniedOther: deniedIn("les paramètres système"),
    footer: "Ces autorisations sont indispensables au bon fonctionnement de Vantrel. Si vous refusez par erreur, ouvrez les Préférences système → Confidentialité pour les rétablir.",
    notifSentTitle: "Vantrel",
    notifSentBody: "Notifications activées 🎉",
  },
  calendar: {
    title: "Connectez votre calendrier",
    text: "Vantrel détectera automatiquement vos réunions et vous proposera les bonnes actions.",
    category: "Productivité",
    cards: [
      ["googlecal", "Google Calendar", "Récupérez vos réunions à venir et planifiez vos suivis."],
      ["outlookcal", "Outlook Calendar", "Synchronisez vos réunions Outlook / Microsoft 365."],
    ] as const,
    connected: "Bien connecté",
    waiting: "Autorisation en attente",
    notConnected: "Non connecté",
    opening: "Ouverture…",
    reconnect: "Reconnecter",
    relaunch: "Relancer",
    connect: "Connecter",
    footer: "Optionnel — vous pourrez connecter d'autres applications plus tard depuis la page Connexions.",
  },
  terms: {
    title: "Dernière étape !",
    text: "Acceptez nos conditions pour commencer",
    before: "J'accepte les ",
    cgu: "Conditions Générales d'Utilisation",
    and: " et la ",
    privacy: "Politique de Confidentialité",
  },
  log: {
    status: "[Onboarding] Error checking status:",
    tccFallback: (kind: string) => `[onboarding] tcc_status(${kind}) unavailable, falling back`,
    pluginNotification: "[onboarding] plugin notification failed",
    micError: "[onboarding] mic perm error",
    supportedApps: "[onboarding] getSupportedApps failed",
    connections: "[onboarding] getConnections failed",
    noClient: "[onboarding] no clientId, cannot connect calendar",
    connectError: "[onboarding] calendar connect error",
  },
};

// What the frame logs when it saves the questionnaire's answers.
export const onboardingLogTexts = {
  platformFailed: "[RootLayout] Error saving platform_choice:",
  questionnaireFailed: "[RootLayout] Error saving questionnaire:",
};
