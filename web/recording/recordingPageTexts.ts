// The recording page's texts.

const two = (value: number): string => String(value).padStart(2, "0");

export const recordingPageTexts = {
  pageTitle: "Enregistrement",
  status: {
    idle: "Prêt à enregistrer",
    recording: "Enregistrement en cours",
    paused: "En pause",
    processing: "Traitement...",
  },
  record: "Enregistrer",
  pause: "Pause",
  resume: "Reprendre",
  finish: "Terminer",
  closeError: "Fermer le message",
  rec: "REC",
  pausedBadge: "PAUSE",
  timerLabel: "Durée de l'enregistrement",
  microphone: "Microphone",
  microphoneFallback: (position: number) => `Micro ${position}`,
  microphoneUnavailable: "Microphone inaccessible",
  systemAudio: "Son système",
  systemAudioMissing: "Son système : permission manquante",
  info: {
    button: "Informations sur l'enregistrement",
    heading: "Enregistrement desktop",
    audioTitle: "Audio système + micro",
    audioText: "Vantrel capture le son de vos applications (Zoom, Teams, Meet...) et votre micro simultanément.",
    consentTitle: "Information des participants",
    consentText: "Vous devez informer les personnes enregistrées et obtenir leur accord (RGPD).",
  },
  save: {
    heading: "Sauvegarder",
    duration: "Durée : ",
    placeholder: "Nom de l'enregistrement",
    titleLabel: "Titre de l'enregistrement",
    cancel: "Annuler",
    save: "Sauvegarder",
    progress: "Sauvegarde en cours",
  },
  discard: {
    heading: "Que souhaitez-vous faire ?",
    text: "Vous pouvez reprendre l'enregistrement ou le supprimer définitivement.",
    resume: "Reprendre l'enregistrement",
    delete: "Supprimer l'enregistrement",
    back: "Retour",
    doneTitle: "Échanges abandonnés",
    doneText: "L'enregistrement a été supprimé",
  },
  saved: {
    title: "Enregistrement sauvegardé",
    text: "Il sera traité dès le retour de la connexion.",
  },
  stillThere: {
    heading: "Toujours là ?",
    since: (seconds: number) => {
      const hours = Math.floor(seconds / 3600);
      const minutes = Math.floor((seconds % 3600) / 60);
      const rest = Math.floor(seconds % 60);
      return `Enregistrement actif depuis ${hours > 0 ? `${hours}h${two(minutes)}min` : `${minutes}min ${two(rest)}s`}`;
    },
    round1: "Sans réponse, votre enregistrement sera",
    round2: "Dernier rappel — la limite maximum (4h) sera bientôt atteinte. Sans réponse, l'enregistrement sera",
    sent: "envoyé automatiquement",
    countdown: (seconds: number) => `${two(seconds)}s`,
    keepOn: "Continuer",
    sendNow: "Envoyer maintenant",
    footer: "L'enregistrement continue pendant le compte à rebours.",
    alertTitle: "Êtes-vous encore là ?",
    alertText: (seconds: number) => `Enregistrement en cours depuis ${Math.floor(seconds / 60)} minutes.`,
    // The system notification of each reminder.
    notifyTitle: (seconds: number) => `Enregistrement en cours depuis ${Math.floor(seconds / 3600)}h${Math.floor((seconds % 3600) / 60)}min — Êtes-vous encore là ?`,
    hiddenTitle: "⏰ Vantrel — Toujours là ?",
    hiddenText: (countdown: number) => `Votre enregistrement sera envoyé dans ${countdown} secondes si vous ne répondez pas.`,
    flashTitle: "⚠️ Toujours là ? — Vantrel",
  },
  broken: {
    heading: "Enregistrement non récupérable",
    close: "Fermer",
    openFolder: "Ouvrir le dossier",
  },
  stopFailedTitle: "L'enregistrement n'a pas pu être sauvegardé",
  leaveWarning: ["⚠️ ENREGISTREMENT EN COURS ⚠️", "", "L'audio est sauvegardé localement, mais fermer cette page interrompra l'enregistrement.", "", "Êtes-vous sûr de vouloir quitter ?"].join("\n"),
  errors: {
    unexpected: "Une erreur inattendue est survenue.",
    session: "Votre session a expiré. Veuillez vous reconnecter.",
    forbidden: "Vous n'avez pas les droits pour effectuer cette action.",
    network: "Impossible de se connecter au serveur. Vérifiez votre connexion internet.",
    offline: "Vous êtes hors ligne. Vérifiez votre connexion internet.",
    server: "Le serveur rencontre un problème. Veuillez réessayer plus tard.",
    unavailable: "Le service est temporairement indisponible. Veuillez réessayer dans quelques instants.",
    timeout: "La requête a pris trop de temps. Veuillez réessayer.",
    notFound: "La ressource demandée est introuvable.",
    tooLarge: "Le fichier est trop volumineux.",
    limit: "La limite autorisée a été atteinte.",
    audio: (message: string) => `Erreur audio : ${message}`,
    other: "Une erreur est survenue. Veuillez réessayer.",
  },
} as const;
