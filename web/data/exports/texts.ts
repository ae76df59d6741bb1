// The exports' texts, as the user reads them (the file and document texts
// included).

export const texts = {
  transcriptTitle: "Transcription",
  transcriptDocTitle: (meetingName: string): string => `Transcription - ${meetingName}`,
  dateLine: (meetingDate: string): string => `Date: ${meetingDate}`,
  summaryEmpty: "Le compte rendu est vide",
  transcriptUnavailable: "La transcription n'est pas disponible pour l'exportation",
  exportFailed: "Erreur lors de l'export",
  exportFailedWith: (message: string): string => `Erreur lors de l'exportation: ${message}`,
  unknownError: "Erreur inconnue",
  pdfExported: "PDF exporté avec succès",
  wordExported: "Document Word exporté avec succès",
  transcriptExported: (format: "PDF" | "Word" | "Markdown"): string => `La transcription a été exportée au format ${format}`,
  summaryDocTitle: (meetingName: string): string => `Compte rendu - ${meetingName}`,
  summarySubject: "Compte rendu de réunion",
  assistantName: "Vantrel Assistant",
  plainCreator: "Vantrel - Meeting Summary",
  pageOfTotal: (page: number, total: number): string => `${page} / ${total}`,
  exportPdf: "Exporter en PDF",
  exportWord: "Exporter en Word",
  exportMarkdown: "Exporter en Markdown",
  logoFailed: "[Export] Échec chargement logo:",
  logoError: "[Export] Erreur chargement logo:",
} as const;
