// The meetings service's texts: its placeholder and its failures, as the
// pages show them.

export const meetingsTexts = {
  unavailableTitle: "Réunion indisponible",
  unavailableMessage: "Cette réunion n'existe plus sur le serveur.",
  defaultNotificationTitle: "Réunion",
  invalidListReply: "Invalid API response format",
  invalidDetailsReply: "Format de réponse API invalide pour les détails de réunion",
  invalidToken: "Authentication token is invalid",
  missingToken: "Authentication token not found",
  invalidReply: "Invalid API response",
  automaticSummaryDisabled: "Génération automatique désactivée - utilisez le dropdown pour choisir un template",
  summaryFailed: (message: string): string => `Erreur lors de la génération du résumé: ${message}`,
  summaryAttemptsExhausted: "Échec de génération du résumé après plusieurs tentatives. Vérifiez la connexion au serveur et réessayez.",
  uploadNetworkError: "Network error during upload",
  uploadInvalidJson: "Invalid JSON response",
  uploadAborted: "Aborted",
  uploadFailed: (status: number, text: string): string => `Upload failed (${status}): ${text}`,
  uploadNoMeetingId: "Server did not return a valid meeting ID",
  invalidPictureReply: "Réponse upload photo invalide",
  transcriptionTimeout: (id: string): string => `[watchTranscriptionStatus] Timeout absolu atteint (30min) pour meeting ${id} — arrêt du polling`,
  summaryTimeout: (id: string): string => `[watchSummaryStatus] Timeout absolu atteint (15min) pour meeting ${id} — arrêt du polling`,
} as const;
