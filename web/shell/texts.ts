// The shell's texts, as the user reads them.

export const texts = {
  notFoundTitle: "Page introuvable",
  notFoundBody:
    "La page que vous recherchez n'existe pas ou a ete deplacee. Verifiez l'adresse ou retournez a l'accueil.",
  notFoundLink: "Retour a l'accueil",
  staleSignInTitle: "Lien de connexion obsolète",
  staleSignInBody: "Ce lien de connexion n'est plus supporté. Utilisez « Continuer avec Google » dans l'application.",
  meetingDetectedTitle: "Réunion détectée",
  meetingDetectedBody: (app: string): string => `${app} est actif. Ouvrez Vantrel pour démarrer l'enregistrement.`,
  notificationPermissionRefused: "[notif] permission refusée — les notifs système ne seront pas affichées",
  closeToast: "Fermer",
  loading: "Chargement…",
} as const;
