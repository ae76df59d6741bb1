// The signed-in frame's texts, as the user reads them.

import { plural } from "../ui/plural";

// The notices above the page.
export const noticeTexts = {
  othersHidden: (n: number) => `${n} ${plural(n, "autre")} ${plural(n, "notification")}`,
  hideOthers: "Masquer les notifications",
  offline: "Hors ligne — vos enregistrements seront sauvegardés localement et envoyés au retour de la connexion.",
  offlineReadable: (n: number) => `${n} ${plural(n, "échange")} ${plural(n, "consultable")} hors ligne`,
  recording: "Enregistrement en cours",
  recordingShort: "Enreg.",
  recordingLive: "REC",
  recordingPaused: "PAUSE",
  showRecording: "Voir",
};

// The first visit's tour.
export const tourTexts = {
  steps: {
    welcome: { title: "Bienvenue sur Vantrel", text: "Découvrez comment transformer vos réunions en synthèses structurées en quelques clics." },
    record: {
      title: "Enregistrez vos échanges",
      text: "Lancez un enregistrement en un clic. Vantrel transcrit et analyse automatiquement vos conversations.",
    },
    meetings: { title: "Retrouvez vos réunions", text: "Accédez à toutes vos transcriptions et synthèses depuis cet espace dédié." },
    templates: { title: "Personnalisez vos synthèses", text: "Créez des modèles sur mesure : compte-rendu, brief créatif, notes de réunion..." },
  },
  skip: "Passer",
  next: "Suivant",
  finish: "Terminer",
  close: "Fermer la visite",
};

// The offer of a newer version.
export const updateBannerTexts = {
  available: (version: string) => `Version ${version} disponible`,
  notesSeparator: " — ",
  later: "Plus tard",
  install: "Mettre à jour",
  retry: "Réessayer",
  installing: "Installation…",
  downloadingPercent: (percent: number) => `Téléchargement ${String(percent)}%`,
  downloading: "Téléchargement…",
  attempt: (attempt: number, total: number) => ` (réessai ${String(attempt)}/${String(total)})`,
  failed: "Erreur lors de la mise à jour",
  failedLog: "[UpdateBanner] Install failed:",
} as const;

// The signed-in frame's texts.
export const frameTexts = {
  loading: "Chargement...",
  gate: {
    exchangeFailedLog: "[RootLayout] Échec de l'échange de code OAuth:",
    exchangeFailed: "Erreur lors de la connexion Google. Veuillez réessayer.",
    tokenRefusedLog: "[RootLayout] ?token= dans l'URL rejeté (SEC-03)",
    tokenRefused: "Connexion par lien direct désactivée. Utilisez « Continuer avec Google ».",
  },
  signInErrors: {
    email_already_exists: "Cet email est déjà utilisé avec un compte classique. Veuillez vous connecter avec votre email et mot de passe.",
    email_exists_other_provider: "Cet email est déjà associé à un autre compte. Veuillez utiliser la méthode de connexion originale.",
    creation_failed: "Impossible de créer votre compte. Veuillez réessayer.",
    invalid_state: "Session de sécurité invalide. Veuillez réessayer.",
    missing_params: "Paramètres manquants. Veuillez réessayer.",
    token_exchange_failed: "Échec de l'échange de token. Veuillez réessayer.",
    user_info_failed: "Impossible de récupérer vos informations. Veuillez réessayer.",
    user_not_found: "Erreur lors de la récupération de votre compte. Veuillez réessayer.",
    user_invalid: "Erreur lors de la récupération de votre compte. Veuillez réessayer.",
    token_creation_failed: "Erreur lors de la création de la session. Veuillez réessayer.",
    server_error: "Une erreur est survenue. Veuillez réessayer.",
  } as Record<string, string>,
  sidebar: {
    navigation: "Navigation principale",
    home: "Accueil Vantrel",
    entries: {
      dashboard: "Enregistrer",
      meetings: "Mes échanges",
      dossiers: "Dossiers",
      shares: "Partages",
      dictionary: "Dictionnaire",
      connections: "Connexions",
    },
    beta: "Beta",
    expired: "Une application a son token expiré",
    suggestions: (n: number) => `${String(n)} action${n > 1 ? "s" : ""} de Vantrel en attente`,
    unread: (n: number) => `${String(n)} conversation${n > 1 ? "s" : ""} non lue${n > 1 ? "s" : ""}`,
    administration: "Administration",
    orgAdmin: "Mode Admin",
    orgAdminTitle: (n: number) => (n > 1 ? `${String(n)} organisations sous votre gestion` : "Espace admin organisation"),
    settings: "Paramètres",
    profile: "Profil",
    openDrawer: "Ouvrir la barre latérale",
    closeDrawer: "Fermer la barre latérale",
    profileLoadFailedLog: "Échec du chargement du profil:",
  },
  uploadGuard: {
    title: "Upload en cours",
    body: "Votre fichier audio est en cours d'upload. Veuillez patienter jusqu'à ce que l'upload soit terminé avant de naviguer vers un autre onglet.",
    warning: "Interrompre l'upload pourrait corrompre votre fichier et vous devrez recommencer.",
    understood: "J'ai compris",
    leave: "Upload en cours. Fermer cette page interrompra l'upload.",
  },
  micError: {
    slowedWrites: "Écriture audio légèrement ralentie (disque ou charge système). L'enregistrement continue — libérez de l'espace disque si le message revient.",
    dismiss: "Fermer le message",
  },
  cache: {
    purged: (megabytes: string, count: number) => `[cache LRU] taille ${megabytes}MB > seuil 500MB → purge ${String(count)} meetings > 60j`,
    size: (megabytes: string) => `[cache LRU] taille ${megabytes}MB`,
    failed: "[cache LRU] check fail",
  },
};

// The native reports' banners and toasts.
export const desktopNoticeTexts = {
  close: "Fermer",
  disk: (n: number) => `Espace disque insuffisant ou erreur d'écriture (${String(n)} erreur${n > 1 ? "s" : ""}). Libérez de l'espace pour ne pas perdre l'audio.`,
  recovery: {
    title: (n: number) => `${String(n)} enregistrement${n > 1 ? "s" : ""} récupéré${n > 1 ? "s" : ""}`,
    text: (n: number, duration: string | null) =>
      `Vos enregistrement${n > 1 ? "s" : ""} ${duration ? `de ${duration} ` : ""}suite à une fermeture inattendue ${n > 1 ? "ont été ajoutés" : "a été ajouté"} à la file d'upload. Aucun audio perdu.`,
    show: "Voir mes enregistrements",
    later: "Plus tard",
    failedLog: "[RecoveryToast] take_recovery_summary failed:",
  },
  queue: {
    restoredLog: "[QueueRecovery] backup restored:",
    title: "File d'attente locale réinitialisée",
    description: (message: string, path: string) => `${message} Copie : ${path}`,
  },
  wake: {
    log: "[SleepWakeToast] system-did-wake:",
    listenFailed: "[SleepWakeToast] listen failed:",
    recordingTitle: "Reprise après veille système",
    recordingBefore: "Votre Mac a été en veille pendant ",
    recordingAfter: ". L'enregistrement a continué mais quelques secondes audio peuvent avoir été perdues au moment du sleep. Vérifiez à la fin de la transcription.",
    idleTitle: "Bon retour",
    idleText: (duration: string) => `L'app a repris après ${duration} de veille système.`,
  },
  mic: {
    log: "[MicDeviceChangedToast] mic changed:",
    listenFailed: "[MicDeviceChangedToast] listen failed:",
    stopFailed: "[MicDeviceChangedToast] stop_record failed:",
    title: "Micro changé pendant l'enregistrement",
    unplugged: " a été débranché.",
    continuesWith: "L'enregistrement continue avec ",
    ok: "OK, continuer",
    stop: "Arrêter",
  },
  systemAudio: {
    log: "[SystemAudioDiedToast] system audio died:",
    listenFailed: "[SystemAudioDiedToast] listen failed:",
    stopFailed: "[SystemAudioDiedToast] stop_record failed:",
    title: "Audio système arrêté",
    text: (seconds: number) => `L'audio système (voix des autres interlocuteurs) ne fonctionne plus depuis ${String(seconds)}s.`,
    neverCaptured: "⚠️ Aucun audio système n'a jamais été capturé pour ce meeting (permission ScreenCapture ?).",
    micGoesOn: "Le micro continue d'enregistrer normalement.",
    keepMic: "Continuer mic only",
    stop: "Arrêter le recording",
  },
  session: {
    listFailed: "[SessionExpiredToast] listOfflineJobs failed:",
    title: "Session expirée",
    text: "Vos enregistrements en attente ne peuvent pas être envoyés tant que vous n'êtes pas reconnecté.",
    noLoss: "Aucun audio n'est perdu",
    resumes: " — l'upload reprendra automatiquement.",
    reconnect: "Se reconnecter",
    later: "Plus tard",
  },
  meetingEnd: {
    log: "[MeetingEndSuspectedToast] event:",
    listenFailed: "[MeetingEndSuspectedToast] listen failed:",
    stopFailed: "[MeetingEndSuspectedToast] stop_record failed:",
    title: "La réunion semble terminée",
    before: "Aucune voix détectée depuis ",
    after: ". Voulez-vous arrêter l'enregistrement maintenant ?",
    stop: "Arrêter",
    goOn: "Continuer",
  },
};

// The reminders of upcoming meetings (system notifications) and their log lines.
export const upcomingTexts = {
  title: "Vantrel",
  body: (title: string, time: string) => `Voulez-vous utiliser Vantrel pour « ${title} » (${time}) ?`,
  bodyStart: "Voulez-vous utiliser Vantrel pour",
  untitled: "votre réunion",
  log: {
    disabled: "[upcoming-notif] hook disabled (no user)",
    notDesktop: "[upcoming-notif] not in Corix env, skipping",
    started: "[upcoming-notif] hook started",
    permission: (granted: boolean) => `[upcoming-notif] permission status: ${granted ? "granted" : "not yet"}`,
    afterRequest: (answer: string) => `[upcoming-notif] after request: ${answer}`,
    permissionFailed: "[upcoming-notif] permission check failed",
    denied: "[upcoming-notif] notif permission denied, skipping poll",
    fetchRefused: "[upcoming-notif] fetchUpcomingMeetings failed",
    fetchFailed: (message: string) => `[upcoming-meetings] fetch failed: ${message.slice(0, 200)}`,
    fetched: (n: number, force: boolean) => `[upcoming-meetings] fetched: ${String(n)} events, force=${String(force)}`,
    polled: (n: number) => `[upcoming-notif] poll fetched ${String(n)} events`,
    startChanged: (id: string, before: string, after: string) => `[upcoming-notif] event ${id} start changed: ${before} -> ${after}, rescheduling`,
    scheduled: (id: string, seconds: number, start: string) => `[upcoming-notif] scheduled ${id} in ${String(seconds)}s (start=${start})`,
    fired: (id: string) => `[upcoming-notif] timer fired for ${id}`,
    sent: (id: string) => `[upcoming-notif] sent (plugin) for ${id}`,
    sendFailed: (id: string, error: string) => `[upcoming-notif] sendNotification failed for ${id}: ${error.slice(0, 120)}`,
    consumed: (id: string, poll: number) => `[upcoming-notif] consumed buffered click id=${id} (poll ${String(poll)})`,
    listenFailed: (error: string) => `[upcoming-notif] corix listen setup failed: ${error.slice(0, 120)}`,
    processing: (id: string) => `[upcoming-notif] processing click id=${id}`,
    notInIndex: "[upcoming-notif] click but event not in index, just focus",
    queued: (id: string) => `[upcoming-notif] click -> queued auto-start for ${id}`,
    tooLate: (minutes: number) => `[upcoming-notif] click ignored (too late: ${String(minutes)} min)`,
  },
};
